/*
 * Loads the built VST 2 plug-in through the framework's own VST hosting format and checks it the
 * way a host sees it: what a scan reports, the raw AEffect fields, the parameter list and its
 * value mapping, bit-exact audio pass-through, and saving, restoring and rejecting state. Each
 * test gets a fresh fixture whose format manager holds only the VST format. load() scans the file
 * and builds one instance from the single description found. effectOf() then reaches the AEffect
 * underneath that instance. Every state test compares parameter snapshots from valuesOf() before
 * and after, so a restore or a refusal shows as equal or unequal vectors.
 */
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <cmath>
#include <cstring>

namespace
{
// The path comes from the build as a compile definition, so the tests always load the binary that
// was just built.
const juce::File pluginFile { MORVEX_VST2_PLUGIN_PATH };

// Packs four characters into an int with the first in the top byte, as VST ids are written. "ABCD"
// gives 0x41424344. Each char goes through uint8 first, so a byte above 127 cannot sign-extend
// over the higher bytes.
constexpr int fourCC (const char (&c)[5])
{
    return (int) (((juce::uint32) (juce::uint8) c[0] << 24) | ((juce::uint32) (juce::uint8) c[1] << 16)
                  | ((juce::uint32) (juce::uint8) c[2] << 8) | (juce::uint32) (juce::uint8) c[3]);
}

class Vst2Host : public ::testing::Test
{
protected:
    // Only one format is registered, so getFormat (0) in scan() is always this VST format.
    Vst2Host() { formats.addFormat (new juce::VSTPluginFormat()); }

    juce::OwnedArray<juce::PluginDescription> scan()
    {
        juce::OwnedArray<juce::PluginDescription> types;
        // Fills types with one description per plug-in found in the file; it stays empty if the
        // file cannot be loaded as a VST.
        formats.getFormat (0)->findAllTypesForFile (types, pluginFile.getFullPathName());
        return types;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
    {
        auto types = scan();
        // Anything but exactly one description is treated as a failed load, and the caller's
        // ASSERT_NE on the result then stops the test.
        if (types.size() != 1)
            return {};
        juce::String error;
        auto instance = formats.createPluginInstance (*types[0], sampleRate, blockSize, error);
        // A creation error fails the test here, but the instance, which may be null, is still
        // returned for the caller's own check.
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    static AEffect& effectOf (juce::AudioPluginInstance& p)
    {
        // The framework hands out the AEffect only through its extensions visitor; visitVSTClient
        // is the callback a VST-backed instance invokes, so the pointer is captured there.
        struct Visitor : juce::ExtensionsVisitor
        {
            void visitVSTClient (const VSTClient& client) override { effect = static_cast<AEffect*> (client.getAEffectPtr()); }
            AEffect* effect = nullptr;
        } visitor;
        p.getExtensions (visitor);
        jassert (visitor.effect != nullptr);
        return *visitor.effect;
    }

    // Normalised values in parameter order; comparing whole vectors shows at once whether any
    // control moved.
    static std::vector<float> valuesOf (juce::AudioPluginInstance& p)
    {
        std::vector<float> v;
        for (auto* param : p.getParameters())
            v.push_back (param->getValue());
        return v;
    }

    // A few controls away from their defaults, so that a restore or a rejection is visible.
    static void setDistinctValues (juce::AudioPluginInstance& p)
    {
        // Five of the thirteen controls are moved. Every default is 0, as the parameter-list test
        // checks, so all five differ from a fresh instance.
        const auto& params = p.getParameters();
        params[0]->setValue (0.5f);   // Low Boost -> 127.5
        params[4]->setValue (1.0f);   // Output -> 255
        params[8]->setValue (0.2f);   // Ratio -> 51
        params[9]->setValue (1.0f);   // Bypass on
        params[12]->setValue (1.0f);  // Routing on
    }

    juce::AudioPluginFormatManager formats;
};

TEST_F (Vst2Host, ScanFindsOneEffectWithTheProductIdentity)
{
    ASSERT_TRUE (pluginFile.existsAsFile()) << pluginFile.getFullPathName();
    EXPECT_EQ (pluginFile.getFileName(), "Morvexv2.so");

    auto types = scan();
    ASSERT_EQ (types.size(), 1);
    const auto& d = *types[0];
    EXPECT_EQ (d.name, "Morvexv2");
    EXPECT_EQ (d.descriptiveName, "Morvexv2");
    EXPECT_EQ (d.manufacturerName, "Kovarin");
    // Only the start is compared, so the scanned version may carry more after the product version.
    EXPECT_TRUE (d.version.startsWith (MORVEX_VERSION)) << d.version;
    // The scan's id must equal the AEffect's uniqueID checked in the next test: both are the
    // packed "Mvxr".
    EXPECT_EQ (d.uniqueId, fourCC ("Mvxr"));
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.category, "Effect");
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST_F (Vst2Host, EffectStructDeclaresEditorChunksAndNoMidi)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    const auto& e = effectOf (*p);

    EXPECT_EQ (e.uniqueID, fourCC ("Mvxr"));
    EXPECT_EQ (e.version, MORVEX_VERSION_CODE);
    EXPECT_EQ (e.numPrograms, 1);
    EXPECT_EQ (e.numParams, 13);
    // The framework advertises the widest layout its bus rules accept; a host starts it in stereo.
    EXPECT_GE (e.numInputs, 2);
    // Inputs and outputs are advertised in equal numbers, whatever that width is.
    EXPECT_EQ (e.numOutputs, e.numInputs);
    // After the framework has prepared the instance, the active layout is stereo in and out,
    // whatever the AEffect advertised.
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);
    EXPECT_NE (e.flags & effFlagsHasEditor, 0);
    EXPECT_NE (e.flags & effFlagsCanReplacing, 0);
    EXPECT_NE (e.flags & effFlagsProgramChunks, 0);
    EXPECT_EQ (e.flags & effFlagsIsSynth, 0);
    EXPECT_NE (e.flags & effFlagsNoSoundInStop, 0);

    EXPECT_EQ (p->getName(), "Morvexv2");
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
}

TEST_F (Vst2Host, ListsThirteenParametersInHostOrderAtTheirDefaults)
{
    // The list's order is the host's parameter index, so params[i] must carry names[i].
    static const char* const names[] = { "Low Boost", "Low Freq", "High Freq", "Hi Boost", "Output",
                                         "Threshold", "Attack",   "Release",   "Ratio",    "Bypass",
                                         "60 Hz",     "120 Hz",   "Routing" };
    auto p = load();
    ASSERT_NE (p, nullptr);
    const auto& params = p->getParameters();
    ASSERT_EQ (params.size(), 13);

    for (int i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (params[i]->getName (64), names[i]);
        EXPECT_EQ (params[i]->getValue(), 0.0f);
        EXPECT_EQ (params[i]->getDefaultValue(), 0.0f);
        EXPECT_TRUE (params[i]->isAutomatable());
    }

    // Index 9 is Bypass; at its default of 0 it must read as a switch that is off.
    EXPECT_EQ (params[9]->getCurrentValueAsText(), "Off");
}

TEST_F (Vst2Host, HostValuesMapToDevicePositionsOnTheCentiStepGrid)
{
    struct Case { float normalised; float plain; };
    // Each case is a normalised host value and the plain 0..255 position it must land on. 0.123457
    // x 255 = 31.4815, held as 31.48. 0.99999 x 255 = 254.997, held as 255.
    const Case cases[] = { { 0.0f, 0.0f }, { 0.5f, 127.5f }, { 1.0f, 255.0f }, { 0.123457f, 31.48f }, { 0.99999f, 255.0f } };

    auto p = load();
    ASSERT_NE (p, nullptr);
    auto* knob = p->getParameters()[0];

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.normalised);
        knob->setValue (c.normalised);
        // The value read back is scaled to 0..255, and the tolerance of 0.001 there is far below
        // one step of 0.01.
        EXPECT_NEAR (knob->getValue() * 255.0f, c.plain, 1.0e-3f);
    }

    knob->setValue (0.5f);
    // Only the start is checked, so units or extra digits after 127.5 do not matter.
    EXPECT_TRUE (knob->getCurrentValueAsText().startsWith ("127.5")) << knob->getCurrentValueAsText();

    // Switches read as on from half-way up, whatever in-between value the host sends.
    auto* routing = p->getParameters()[12];
    // 0.7 and 0.3 lie on either side of the half-way point, so they must read On and Off.
    routing->setValue (0.7f);
    EXPECT_EQ (routing->getCurrentValueAsText(), "On");
    routing->setValue (0.3f);
    EXPECT_EQ (routing->getCurrentValueAsText(), "Off");
}

TEST_F (Vst2Host, StereoAudioPassesThroughUnchanged)
{
    auto p = load (48000.0, 512);
    ASSERT_NE (p, nullptr);

    struct Run { double rate; int prepared; int block; };
    // The runs change the rate and the prepared size between prepares. They also pass blocks
    // smaller than the prepared size (100 of 512) and a single-sample block.
    const Run runs[] = { { 48000.0, 512, 512 }, { 48000.0, 512, 100 }, { 44100.0, 64, 1 }, { 96000.0, 1024, 1024 } };

    for (const auto& run : runs)
    {
        SCOPED_TRACE (run.block);
        p->prepareToPlay (run.rate, run.prepared);
        ASSERT_EQ (p->getTotalNumInputChannels(), 2);
        ASSERT_EQ (p->getTotalNumOutputChannels(), 2);

        juce::AudioBuffer<float> buffer (2, run.block);
        juce::MidiBuffer midi;
        for (int blockIndex = 0; blockIndex < 4; ++blockIndex)
        {
            for (int i = 0; i < run.block; ++i)
            {
                // t runs on across blocks, so the signal is continuous over the four blocks.
                // Channel 0 is a sine; channel 1 is a ramp over 97 samples from -0.5 up towards
                // 0.5.
                const auto t = (float) (blockIndex * run.block + i);
                buffer.setSample (0, i, std::sin (t * 0.05f) * 0.8f);
                buffer.setSample (1, i, -0.5f + std::fmod (t, 97.0f) / 97.0f);
            }
            // A copy is taken before processing, because processBlock works on the buffer in
            // place.
            const juce::AudioBuffer<float> input (buffer);
            p->processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < run.block; ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << "channel " << ch << " sample " << i;
        }
        // Each run is released before the next prepare, as a host does when the rate or block size
        // changes.
        p->releaseResources();
    }
}

TEST_F (Vst2Host, ExtraOutputsBeyondTheInputsAreSilent)
{
    auto p = load();
    ASSERT_NE (p, nullptr);

    // Stereo in and four channels out; the test stops if the plug-in refuses this layout.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::quadraphonic());
    ASSERT_TRUE (p->setBusesLayout (layout));
    p->prepareToPlay (48000.0, 128);
    ASSERT_EQ (p->getTotalNumInputChannels(), 2);
    ASSERT_EQ (p->getTotalNumOutputChannels(), 4);

    juce::AudioBuffer<float> buffer (4, 128);
    juce::MidiBuffer midi;
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 128; ++i)
            buffer.setSample (ch, i, 0.1f * (float) (ch + 1) + 0.001f * (float) i);
    const juce::AudioBuffer<float> input (buffer);
    p->processBlock (buffer, midi);

    for (int i = 0; i < 128; ++i)
    {
        ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i)) << i;
        ASSERT_EQ (buffer.getSample (1, i), input.getSample (1, i)) << i;
        ASSERT_EQ (buffer.getSample (2, i), 0.0f) << i;
        ASSERT_EQ (buffer.getSample (3, i), 0.0f) << i;
    }
    p->releaseResources();
}

TEST_F (Vst2Host, StateRestoresIntoASecondInstance)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    setDistinctValues (*first);
    const auto saved = valuesOf (*first);

    juce::MemoryBlock state;
    // This is the framework's host-side state, checked on the first pass. The raw plug-in chunk
    // below is checked on the second pass.
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    juce::MemoryBlock chunk;
    // Asks the plug-in itself for its chunk; false is the isPreset argument, so this is the bank
    // chunk.
    ASSERT_TRUE (juce::VSTPluginFormat::getChunkData (first.get(), chunk, false));
    ASSERT_GT (chunk.getSize(), 0u);

    for (const auto viaChunk : { false, true })
    {
        SCOPED_TRACE (viaChunk ? "raw chunk" : "host state");
        auto second = load();
        ASSERT_NE (second, nullptr);
        // A fresh instance must differ from the saved values, or a restore could not be seen.
        ASSERT_NE (valuesOf (*second), saved);

        if (viaChunk)
            ASSERT_TRUE (juce::VSTPluginFormat::setChunkData (second.get(), chunk.getData(), (int) chunk.getSize(), false));
        else
            second->setStateInformation (state.getData(), (int) state.getSize());

        EXPECT_EQ (valuesOf (*second), saved);
    }
}

TEST_F (Vst2Host, DamagedStateIsRejectedAndLeavesTheInstanceWorking)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    setDistinctValues (*p);
    const auto before = valuesOf (*p);

    juce::MemoryBlock valid;
    // The valid chunk is the source of the truncated cases. It is also the reference that the
    // final chunk must equal.
    ASSERT_TRUE (juce::VSTPluginFormat::getChunkData (p.get(), valid, false));

    juce::MemoryBlock foreign;
    {
        // Well-formed XML with another root element, written through the framework's binary XML
        // format, so only the root's name is wrong.
        juce::XmlElement other ("OTHER");
        auto* param = other.createNewChildElement ("PARAM");
        param->setAttribute ("id", "1");
        param->setAttribute ("value", 200.0);
        juce::AudioProcessor::copyXmlToBinary (other, foreign);
    }

    // Text the framework's XML reader cannot take: it loops for good on a processing instruction inside an
    // element with text after it, and reads past the end of text that is not UTF-8.
    const auto unreadable = [] (const char* xml)
    {
        // Frames the text by hand as a four-byte marker, the text's length, the text and a zero
        // byte, so that damaged text reaches the XML reader itself.
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) std::strlen (xml));
        out.write (xml, std::strlen (xml));
        out.writeByte (0);
        return out.getMemoryBlock();
    };
    const auto instruction = unreadable ("<MORVEX SERIAL=\"\"><PARAM id=\"1\" value=\"200\"/><?x?>text</MORVEX>");
    const auto notUtf8 = unreadable ("<MORVEX SERIAL=\"\"><PARAM id=\"1\" value=\"200\"/><PARAM id=\"2\" value=\"7\xff\xfe\"/></MORVEX>");

    juce::MemoryBlock random (4096);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    juce::Random rng (1234);
    for (size_t i = 0; i < random.getSize(); ++i)
        random[i] = (char) rng.nextInt (256);

    struct Case { const char* name; const void* data; int size; };
    // A real pointer with a size of 0, which differs from the null-pointer case.
    const char one = 0;
    const Case cases[] = {
        { "empty, no pointer", nullptr, 0 },
        { "empty", &one, 0 },
        { "one byte", &one, 1 },
        { "random bytes", random.getData(), (int) random.getSize() },
        { "truncated chunk", valid.getData(), (int) valid.getSize() / 2 },
        { "header only", valid.getData(), 8 },
        { "foreign root", foreign.getData(), (int) foreign.getSize() },
        { "processing instruction", instruction.getData(), (int) instruction.getSize() },
        { "not UTF-8", notUtf8.getData(), (int) notUtf8.getSize() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Sends effSetChunk straight through the dispatcher, the way a plain host would, with the
        // size in value and the data in ptr. After each case the controls must be exactly as they
        // were.
        juce::VSTPluginFormat::dispatcher (p.get(), effSetChunk, 0, c.size, const_cast<void*> (c.data), 0.0f);
        EXPECT_EQ (valuesOf (*p), before);
    }

    // The host's own state path refuses data that is no FXB/FXP wrapper.
    p->setStateInformation (random.getData(), (int) random.getSize());
    // Null data of size 0 must also be refused without touching the controls.
    p->setStateInformation (nullptr, 0);
    EXPECT_EQ (valuesOf (*p), before);

    // Still alive: it processes and saves again.
    p->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    // One impulse in otherwise silent audio; it must come through unchanged, which shows the
    // instance still processes.
    buffer.setSample (0, 3, 0.25f);
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 3), 0.25f);
    p->releaseResources();

    juce::MemoryBlock after;
    EXPECT_TRUE (juce::VSTPluginFormat::getChunkData (p.get(), after, false));
    // The chunk saved now must equal the one saved before every damaged input, so none of them
    // changed the stored state.
    EXPECT_EQ (after, valid);
}

} // namespace
