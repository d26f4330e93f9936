/*
 * Builds and serves the update tests' site. makeCertificates runs openssl to make a CA, a server
 * certificate signed by that CA, and a self-signed "stranger" pair. trustOnlyHere then moves the
 * process into a private mount namespace and bind-mounts a hosts file and the CA certificate over
 * the system's. setSite stores the folder and certificates in file-level state that PageServer
 * reads back when it starts its python3 server on loopback port 443. SilentServer accepts
 * connections and keeps them open without replying. waitForListener polls a port by connecting
 * until something answers.
 */
#include "TestSite.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace UpdateTest
{
namespace
{
// Written only by setSite and read by PageServer, so setSite must run before any PageServer is
// made.
juce::File theFolder;
Certificates theCertificates;

// The shell's output is discarded, so on a nonzero status why can only name the command that
// failed.
bool run (const juce::String& command, std::string& why)
{
    const auto full = command + " >/dev/null 2>&1";
    if (std::system (full.toRawUTF8()) == 0)
        return true;
    why = "failed: " + command.toStdString();
    return false;
}

// Single-quotes the path so that a folder name with spaces stays one shell word.
juce::String q (const juce::File& f)
{
    return f.getFullPathName().quoted ('\'');
}

// The CA bundle this libcurl reads by default.
std::string defaultCaBundle()
{
    // A throwaway curl handle is asked for its built-in CA path; if it reports none, a fixed
    // fallback path is used.
    std::string path;
    if (CURL* easy = curl_easy_init())
    {
        char* info = nullptr;
        if (curl_easy_getinfo (easy, CURLINFO_CAINFO, &info) == CURLE_OK && info != nullptr)
            path = info;
        curl_easy_cleanup (easy);
    }
    return path.empty() ? "/etc/ssl/certs/ca-certificates.crt" : path;
}

// A bind mount of a file needs the target file to exist already, which is why the target has to be
// the real bundle path curl reads.
bool bindOver (const juce::File& source, const std::string& target, std::string& why)
{
    if (::mount (source.getFullPathName().toRawUTF8(), target.c_str(), nullptr, MS_BIND, nullptr) == 0)
        return true;
    why = "cannot bind-mount over " + target + ": " + std::strerror (errno);
    return false;
}

sockaddr_in loopback (int port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons ((uint16_t) port);
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    return a;
}
} // namespace

bool makeCertificates (const juce::File& folder, const std::string& hostName, Certificates& out, std::string& why)
{
    const juce::String host (hostName);
    // The output paths are filled in first, so out names the files even when a later step fails.
    out.caCertificate = folder.getChildFile ("ca.pem");
    out.serverCertificate = folder.getChildFile ("server.pem");
    out.serverKey = folder.getChildFile ("server.key");
    out.strangerCertificate = folder.getChildFile ("stranger.pem");
    out.strangerKey = folder.getChildFile ("stranger.key");
    const auto caKey = folder.getChildFile ("ca.key");
    const auto request = folder.getChildFile ("server.csr");
    const auto extensions = folder.getChildFile ("server.ext");

    // The extension file gives the CA-signed server certificate the host as its subject
    // alternative name and limits it to server use; the stranger gets its name through -addext and
    // is never signed by the CA.
    if (! extensions.replaceWithText ("subjectAltName=DNS:" + host + "\nbasicConstraints=CA:FALSE\n"
                                      "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n",
                                      false, false, "\n"))
    {
        why = "cannot write " + extensions.getFullPathName().toStdString();
        return false;
    }

    // Every key is a P-256 EC key with no passphrase (-nodes), so the server can load it
    // unattended.
    const juce::String ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // The four openssl runs are chained with &&, so the first failure skips the rest and leaves
    // its command in why.
    return run ("openssl req -x509 " + ec + " -keyout " + q (caKey) + " -out " + q (out.caCertificate)
                    + " -days 2 -subj '/CN=MORVEX update test CA' -addext 'basicConstraints=critical,CA:TRUE'"
                    + " -addext 'keyUsage=critical,keyCertSign,cRLSign'", why)
        && run ("openssl req " + ec + " -keyout " + q (out.serverKey) + " -out " + q (request) + " -subj '/CN=" + host + "'", why)
        && run ("openssl x509 -req -in " + q (request) + " -CA " + q (out.caCertificate) + " -CAkey " + q (caKey)
                    + " -CAcreateserial -days 2 -out " + q (out.serverCertificate) + " -extfile " + q (extensions), why)
        && run ("openssl req -x509 " + ec + " -keyout " + q (out.strangerKey) + " -out " + q (out.strangerCertificate)
                    + " -days 2 -subj '/CN=" + host + "' -addext 'subjectAltName=DNS:" + host + "'", why);
}

bool trustOnlyHere (const juce::File& folder, const Certificates& certs, const std::string& host, std::string& why)
{
    const auto hosts = folder.getChildFile ("hosts");
    // Maps the host to loopback while keeping the localhost entries.
    if (! hosts.replaceWithText ("127.0.0.1 localhost\n::1 localhost\n127.0.0.1 " + juce::String (host) + "\n",
                                false, false, "\n"))
    {
        why = "cannot write the hosts file";
        return false;
    }

    // Needs the privilege to create a mount namespace; without it the setup stops here with
    // errno's text.
    if (::unshare (CLONE_NEWNS) != 0)
    {
        why = std::string ("unshare(CLONE_NEWNS): ") + std::strerror (errno);
        return false;
    }
    // Nothing mounted here may reach the machine's mount namespace.
    if (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    {
        why = std::string ("cannot make / private: ") + std::strerror (errno);
        return false;
    }
    // The CA certificate replaces the whole default bundle, so inside this namespace curl trusts
    // the test CA alone and the stranger certificate fails verification.
    return bindOver (hosts, "/etc/hosts", why) && bindOver (certs.caCertificate, defaultCaBundle(), why);
}

const Certificates& certificates() { return theCertificates; }
const juce::File& siteFolder() { return theFolder; }

void setSite (const juce::File& folder, const Certificates& certs)
{
    theFolder = folder;
    theCertificates = certs;
}

bool waitForListener (int port, int timeoutMs)
{
    // Each try opens a fresh socket, attempts one connect, closes it and sleeps 20 ms, so a 10000
    // ms timeout allows roughly 500 tries.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto a = loopback (port);
        const bool ok = ::connect (fd, (const sockaddr*) &a, sizeof (a)) == 0;
        ::close (fd);
        if (ok)
            return true;
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::Thread::sleep (20);
    }
}

PageServer::PageServer (bool trustedCertificate)
{
    // Each server gets its own new subfolder, so servers made in one run never share a page or a
    // log.
    const auto folder = theFolder.getNonexistentChildFile ("server", {});
    folder.createDirectory();
    page = folder.getChildFile ("page.html");
    log = folder.getChildFile ("requests.log");
    page.replaceWithText ({});

    const auto& certs = theCertificates;
    // The script receives certificate, key, port, page and log as positional arguments;
    // trustedCertificate picks either the CA-signed pair or the self-signed stranger pair.
    juce::StringArray args { "/usr/bin/python3", MORVEX_UPDATE_SERVER_SCRIPT,
                             (trustedCertificate ? certs.serverCertificate : certs.strangerCertificate).getFullPathName(),
                             (trustedCertificate ? certs.serverKey : certs.strangerKey).getFullPathName(),
                             "443", page.getFullPathName(), log.getFullPathName() };
    // Running means both that the process started and that port 443 answered within 10 s; if the
    // start fails, the wait is skipped.
    running = process.start (args, 0) && waitForListener (443, 10000);
}

PageServer::~PageServer()
{
    process.kill();
    process.waitForProcessToFinish (5000);
    // The port is free again once the process is gone.
}

void PageServer::setPage (const std::string& bytes)
{
    page.replaceWithData (bytes.data(), bytes.size());
}

void PageServer::redirectTo (const juce::String& location)
{
    // The redirect target is kept in a sibling file named after the page plus .location, so
    // page.html gives page.html.location.
    const auto file = page.getSiblingFile (page.getFileName() + ".location");
    if (location.isEmpty())
        file.deleteFile();
    else
        file.replaceWithText (location, false, false, "\n");
}

// The whole log is re-read on every call, returning every request so far with one entry per
// non-empty line.
juce::StringArray PageServer::requests() const
{
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

SilentServer::SilentServer (int port)
{
    // SO_REUSEADDR lets the port be bound again while an earlier connection on it is still in
    // TIME_WAIT.
    listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
    const auto a = loopback (port);
    // If bind or listen fails, the socket is closed and listener becomes -1, which isListening
    // reports.
    if (::bind (listener, (const sockaddr*) &a, sizeof (a)) != 0 || ::listen (listener, 16) != 0)
    {
        ::close (listener);
        listener = -1;
    }
}

SilentServer::~SilentServer()
{
    for (int fd : held)
        ::close (fd);
    if (listener >= 0)
        ::close (listener);
}

bool SilentServer::acceptOne (int timeoutMs)
{
    // A timeout or a poll error returns false with nothing accepted.
    pollfd p { listener, POLLIN, 0 };
    if (::poll (&p, 1, timeoutMs) != 1)
        return false;
    const int fd = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    // The accepted socket stays open in held until destruction, so the client sees a connection
    // that never answers.
    held.add (fd);
    return true;
}
} // namespace UpdateTest
