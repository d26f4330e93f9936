#pragma once

#include <JuceHeader.h>

#include <memory>
#include <string>

// The maker's web site for the update-check tests, inside the test's private namespaces: a test certificate
// authority that only this process trusts, a hosts entry that points the maker's host at 127.0.0.1, and
// servers on 127.0.0.1:443. Nothing of the machine changes.
namespace UpdateTest
{
struct Certificates
{
    juce::File caCertificate;      // trusted (put into the CA bundle curl reads)
    juce::File serverCertificate;  // for the maker's host, signed by the CA
    juce::File serverKey;
    juce::File strangerCertificate; // for the maker's host, self-signed: trusted by nobody
    juce::File strangerKey;
};

// Makes the certificates with the openssl program. Before any thread exists (it runs programs).
bool makeCertificates (const juce::File& folder, const std::string& host, Certificates& out, std::string& why);

// Moves this process into a private mount namespace and puts the CA bundle and a hosts file naming host over
// the system's. Call before any thread exists: threads made later inherit the namespace.
bool trustOnlyHere (const juce::File& folder, const Certificates& certificates, const std::string& host, std::string& why);

// The folder and certificates set up by the test main.
const Certificates& certificates();
const juce::File& siteFolder();
void setSite (const juce::File& folder, const Certificates& certificates);

// The page server (python3 https_page_server.py) on 127.0.0.1:443.
class PageServer
{
public:
    explicit PageServer (bool trustedCertificate = true);
    ~PageServer();

    bool isRunning() const noexcept { return running; }
    void setPage (const std::string& bytes);
    void redirectTo (const juce::String& location); // empty: no redirect
    juce::StringArray requests() const;             // "METHOD PATH CONTENT-LENGTH BODY-BYTES"

private:
    juce::ChildProcess process;
    juce::File page, log;
    bool running = false;
};

// A server on 127.0.0.1:port that takes connections and never says a word.
class SilentServer
{
public:
    explicit SilentServer (int port = 443);
    ~SilentServer();

    bool isListening() const noexcept { return listener >= 0; }
    // Takes the next connection off the queue and keeps it open; false when none came within the time.
    bool acceptOne (int timeoutMs);

private:
    int listener = -1;
    juce::Array<int> held;
};

// True once something listens on 127.0.0.1:port (tries until the time is up).
bool waitForListener (int port, int timeoutMs);
} // namespace UpdateTest
