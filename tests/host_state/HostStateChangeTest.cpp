// What a host's save holds while the state changes in several writes, and which of two restores stands: a save
// holds a state that existed, a restore's device and values come from one block. A port on 127.0.0.1 answers the
// probes of a device choice and of a restore.
#include "core/PresetManager.h"
#include "plugin/PluginProcessor.h"
#include "state/StateTree.h"
#include "support/JuceTestEnvironment.h"
#include "support/PresetFixture.h"
#include "support/TestHttpServer.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr int unitPort = 18094; // the HTTP port the instances of these tests probe (KOV_DEVICE_HTTP_PORT)
const juce::String answering = "127.0.0.1";
using Devices = std::vector<std::pair<juce::String, juce::String>>;

// A save as the host gets it: the block's XML text and the device settings file it wrote ("" for none).
struct Saved
{
    juce::String block, file;
    bool operator== (const Saved& other) const { return block == other.block && file == other.file; }
};

std::ostream& operator<< (std::ostream& out, const Saved& s)
{
    return out << "block " << s.block << "\nfile " << (s.file.isEmpty() ? juce::String ("(none)") : s.file);
}

// On a host's thread, as a host that saves off the message thread does.
Saved saveOnAHostThread (KOV::PluginProcessor& p, const juce::File& settingsFile)
{
    Saved saved;
    settingsFile.deleteFile();
    std::thread host ([&]
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        saved.block = xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : "(no state)";
    });
    host.join();
    saved.file = settingsFile.loadFileAsString();
    return saved;
}

// Saves on a host's thread at every write the processor's state and parameters see while it is armed.
struct SaveAtEveryWrite : juce::ValueTree::Listener, juce::AudioProcessorParameter::Listener
{
    SaveAtEveryWrite (KOV::PluginProcessor& p, juce::File file) : processor (p), settingsFile (std::move (file))
    {
        processor.apvts.state.addListener (this); // the tree object itself: it follows a preset load's new tree
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }

    ~SaveAtEveryWrite() override
    {
        processor.apvts.state.removeListener (this);
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }

    void save()
    {
        if (armed)
            saves.push_back (saveOnAHostThread (processor, settingsFile));
    }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { save(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { save(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { save(); }
    void valueTreeRedirected (juce::ValueTree&) override { save(); }
    void parameterValueChanged (int, float) override { save(); }
    void parameterGestureChanged (int, bool) override {}

    KOV::PluginProcessor& processor;
    const juce::File settingsFile;
    bool armed = false;
    std::vector<Saved> saves;
};

juce::MemoryBlock blockNaming (const juce::String& serial, const juce::String& ip, float knobValue)
{
    juce::XmlElement xml ("MORVEX");
    xml.setAttribute ("SERIAL", serial);
    xml.setAttribute ("DEVICE_IP", ip);
    for (int i = 0; i < 13; ++i)
    {
        auto* param = xml.createNewChildElement ("PARAM");
        param->setAttribute ("id", juce::String (i));
        param->setAttribute ("value", (i == 0 || i >= 10) ? (knobValue > 100.0f ? 1.0 : 0.0) : (double) knobValue + i);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

std::vector<float> valuesOf (KOV::PluginProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back (param->getValue());
    return v;
}

} // namespace

class HostStateChange : public ::testing::Test
{
public: // the cases' changes reach the instance through the fixture
    void SetUp() override
    {
        ASSERT_TRUE (unit.isListening());
        const auto* before = std::getenv ("KOV_DEVICE_HTTP_PORT");
        portBefore = before != nullptr ? std::optional<std::string> (before) : std::nullopt;
        ::setenv ("KOV_DEVICE_HTTP_PORT", juce::String (unitPort).toRawUTF8(), 1);
    }

    void TearDown() override
    {
        dropInstance();
        if (portBefore)
            ::setenv ("KOV_DEVICE_HTTP_PORT", portBefore->c_str(), 1);
        else
            ::unsetenv ("KOV_DEVICE_HTTP_PORT");
    }

    void makeInstance()
    {
        appData = TestSupport::makeTemporaryFolder ("morvex-appdata").value_or (juce::File());
        ASSERT_TRUE (appData.isDirectory());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
        processor = std::make_unique<KOV::PluginProcessor>();
        // Its sweeps and reconnections would write the tree by themselves.
        processor->stopTimer();
        root().setProperty (StateIds::APPDATA_PATH, appData.getFullPathName(), nullptr);
    }

    void dropInstance()
    {
        processor.reset();
        if (appData != juce::File())
            appData.deleteRecursively();
        appData = juce::File();
    }

    juce::ValueTree root() { return processor->apvts.state; }
    juce::File settingsFile() const { return appData.getChildFile ("device_settings.xml"); }

    void setKnobs (float base)
    {
        for (int i = 1; i <= 9; ++i)
            processor->apvts.getParameter (juce::String (i))->setValueNotifyingHost ((base + (float) i) / 255.0f);
    }

    // The first restore's "/dinfo" is held until released, its reply trickling so that it is not given up; every
    // other request is answered at once.
    juce::WaitableEvent firstDinfoArrived, releaseFirstDinfo;
    std::atomic<int> dinfoRequests { 0 };
    TcpTest::TestHttpServer unit { [this] (int fd, const std::string& request)
    {
        if (request.find ("GET /dinfo") == std::string::npos)
            return;
        const bool first = dinfoRequests++ == 0;
        TcpTest::TestHttpServer::send (fd, "HTTP/1.1 200 OK\r\n");
        if (first)
        {
            firstDinfoArrived.signal();
            for (int i = 0; i < 30 && ! releaseFirstDinfo.wait (200); ++i)
                TcpTest::TestHttpServer::send (fd, "X-Wait: 1\r\n");
        }
        TcpTest::TestHttpServer::send (fd, "Content-Length: 2\r\n\r\n{}");
    }, unitPort };

    std::optional<std::string> portBefore;
    juce::File appData;
    TestSupport::ScopedDocumentsFolder documents;
    std::unique_ptr<KOV::PluginProcessor> processor;
};

// A change made of several writes on the message thread: a preset load (the tree, then each parameter), the user's
// choice of a unit (its serial, the held device, then its address), a rewrite of the device list (every entry
// removed, then each appended). A host that saves on its own thread meanwhile gets the state as it was before the
// change or after it, and the device settings file it writes holds a whole list.
TEST_F (HostStateChange, ASaveInTheMiddleOfAChangeHoldsTheStateBeforeOrAfterIt)
{
    struct Case
    {
        const char* name;
        std::function<void (HostStateChange&)> change;
    };
    const std::vector<Case> cases {
        { "a preset load", [] (HostStateChange& t)
          {
              t.processor->getPresetManager().loadPreset ("Mid");
          } },
        { "the user's choice of a unit", [] (HostStateChange& t)
          {
              bool probed = false;
              t.processor->selectDevice (answering, juce::String ("SN000000B2"), [&] (auto) { probed = true; });
              ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return probed; }, 10000));
          } },
        { "a rewrite of the device list", [] (HostStateChange& t)
          {
              KOV::writeDeviceList (t.root(), Devices { { "10.77.0.13", "SN000000C3" } });
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeInstance();
        // Connected to unit A, two units listed, a preset saved with other values and then left.
        root().setProperty (StateIds::DEVICE_IP, "10.77.0.11", nullptr);
        root().setProperty (StateIds::SERIAL, "SN000000A1", nullptr);
        KOV::writeDeviceList (root(), Devices { { "10.77.0.11", "SN000000A1" }, { answering, "SN000000B2" } });
        setKnobs (100.0f);
        ASSERT_TRUE (processor->getPresetManager().savePreset ("Mid").wasOk());
        setKnobs (20.0f);
        TestSupport::deliverPostedCalls();

        const auto before = saveOnAHostThread (*processor, settingsFile());
        std::vector<Saved> middle;
        {
            SaveAtEveryWrite saves (*processor, settingsFile());
            saves.armed = true;
            c.change (*this);
            saves.armed = false;
            middle = saves.saves;
        }
        TestSupport::deliverPostedCalls();
        const auto after = saveOnAHostThread (*processor, settingsFile());

        ASSERT_FALSE (before == after) << "the change changes what is saved";
        ASSERT_FALSE (middle.empty());
        for (const auto& saved : middle)
            EXPECT_TRUE (saved == before || saved == after) << "saved in the middle:\n" << saved << "\nbefore:\n" << before
                                                            << "\nafter:\n" << after;
        dropInstance();
    }
}

// Two hosts' threads restore one after the other, and the first one's probe of the unit ends last: the block that
// came last stands whole, its device with its values, whichever probe ends first.
TEST_F (HostStateChange, OfTwoRestoresTheOneThatCameLastStandsWhole)
{
    makeInstance();
    root().setProperty (StateIds::DEVICE_IP, answering, nullptr); // the address a restore probes
    const auto first = blockNaming ("SNFIRST001", "10.77.0.31", 30.0f);
    const auto second = blockNaming ("SNSECOND02", "10.77.0.32", 130.0f);

    std::atomic<bool> firstDone { false };
    std::thread host ([&]
    {
        processor->setStateInformation (first.getData(), (int) first.getSize());
        firstDone = true;
    });
    ASSERT_TRUE (firstDinfoArrived.wait (20000)) << "the first restore probes the unit";

    // The second comes while the first still waits for the unit's answer.
    processor->setStateInformation (second.getData(), (int) second.getSize());
    releaseFirstDinfo.signal();
    EXPECT_TRUE (TestSupport::runMessageLoopUntil ([&] { return firstDone.load(); }, 20000));
    host.join();
    TestSupport::deliverPostedCalls();

    auto reference = std::make_unique<KOV::PluginProcessor>();
    reference->setStateInformation (second.getData(), (int) second.getSize());
    EXPECT_EQ (processor->getHeldDevice(), std::make_pair (juce::String ("SNSECOND02"), juce::String ("10.77.0.32")));
    EXPECT_EQ (valuesOf (*processor), valuesOf (*reference));

    const auto saved = saveOnAHostThread (*processor, settingsFile());
    EXPECT_TRUE (saved.block.contains ("SERIAL=\"SNSECOND02\"")) << saved;
}
