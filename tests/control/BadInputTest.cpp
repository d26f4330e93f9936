/*
 * Feeds broken, deeply nested, huge and oddly typed stream texts to an attached instance and
 * checks what it keeps. SetUp builds the instance, still in its initial sync, gives it a comp of 3
 * and known control values, and takes a snapshot. expectNothingChanged then requires the same
 * snapshot, the sync flag still set, no override child for control 0 and nothing sent. Tests that
 * expect part of a text to be taken check single values instead.
 */
#include "ControlTestSupport.h"

using namespace ControlTest;

namespace
{
const juce::String device { "10.77.0.11" };

// Appends into a reserved std::string, so counts in the hundreds of thousands do not make it
// regrow; a count of zero gives an empty string.
juce::String repeated (const juce::String& s, int times)
{
    const auto piece = s.toStdString();
    std::string out;
    out.reserve (piece.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return juce::String (out);
}
} // namespace

// Stream texts come from the network: whatever arrives, the instance stays whole and changes nothing it should not.
class BadInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
        p = makeProcessor();
        attach (*p, device);
        p->apvts.state.setProperty (StateIds::COMP, 3, nullptr);
        // Knobs get 42 so that a report value reaching one shows in the snapshot. During the
        // initial sync these changes go nowhere, which the empty send check relies on.
        for (int i = 0; i < 13; ++i)
            userSets (*p, juce::String (i), isSwitch (i) ? 1.0f : 42.0f);
        before = allValues (*p);
    }

    void expectNothingChanged (const juce::String& what)
    {
        EXPECT_EQ (allValues (*p), before) << what;
        EXPECT_TRUE ((bool) p->apvts.state[StateIds::PLUGIN_INIT]) << what;
        EXPECT_EQ ((int) p->apvts.state[StateIds::COMP], 3) << what;
        // A taken report writes an override child for each control, so no child for control 0
        // shows that no text got as far as its first element.
        EXPECT_FALSE (hasOverrideChild (*p, "0")) << what;
        EXPECT_TRUE (recorder (*p).sent().empty()) << what;
    }

    std::unique_ptr<RecordingProcessor> p;
    std::vector<float> before;
};

TEST_F (BadInput, MalformedTextsChangeNothing)
{
    // Among them are bad escapes, single-quoted or unquoted keys, non-JSON numbers, a 31-digit
    // number and invalid UTF-8. The last literal holds a NUL, and construction from a C string
    // stops there, so that text arrives cut short.
    const juce::String texts[] = {
        "{", "}", "[", "]", "not json", "{\"knobs\":[[1,0,0,0,1]", "{knobs:[[1,0,0,0,1]]}",
        "[[1,0,0,0,1]]", "\"knobs\"", "12", "null", "{\"knobs\":[[1,0,0,0,1]] \"comp\":5}",
        "{\"comp\":\"\\", "{\"comp\":\"\\u12", "{\"comp\":\"\\u00zz\"}", "{\"comp\":'", "{'comp':5}", "{\"\":5}",
        "{\"knobs\":[[-,0,0,0,1]]}", "{\"knobs\":[[- 1,0,0,0,1]]}", "{\"knobs\":[[1,0,0,0,1]],\"comp\":-}",
        "{\"knobs\":[[NaN,0,0,0,1]]}", "{\"knobs\":[[Infinity,0,0,0,1]]}", "{\"knobs\":[[-Infinity,0,0,0,1]]}",
        "{\"knobs\":[[1,0,0,0,1]],\"comp\":NaN}", "{\"knobs\":[[0x10,0,0,0,1]]}", "{\"knobs\":[[1" + repeated ("0", 30) + ",0,0,0,1]]}",
        juce::String::fromUTF8 ("{\"knobs\":[[\xff\xfe,0,0,0,1]]}"), "{\"knobs\":[[1,0,0,0,1]]\0}",
    };
    for (const auto& text : texts)
    {
        SetUp(); // a fresh instance for each text
        deliverKnobs (*p, text);
        deliverComp (*p, text);
        expectNothingChanged (text);
    }
}

TEST_F (BadInput, DeepNestingIsRefusedBeforeParsing)
{
    for (const int depth : { 17, 1000, 500000 })
    {
        // The trailing comp is valid, so a comp still at 3 shows that the whole text was refused,
        // not only its deep part.
        const auto text = "{\"knobs\":" + repeated ("[", depth) + repeated ("]", depth) + ",\"comp\":12}";
        deliverKnobs (*p, text);
        deliverComp (*p, "{\"comp\":" + repeated ("{\"a\":", depth) + "1" + repeated ("}", depth) + "}");
        deliverComp (*p, "{\"comp\":" + repeated ("[", depth)); // never closed
        expectNothingChanged ("depth " + juce::String (depth));
    }
}

TEST_F (BadInput, BracketsInsideStringsAreNoNesting)
{
    const auto deep = repeated ("[{", 100000);
    deliverComp (*p, "{\"note\":\"" + deep + "\",\"comp\":12}");
    EXPECT_EQ ((int) p->apvts.state[StateIds::COMP], 12);

    // A double quote inside a single-quoted string must not hide the nesting that follows it.
    p->apvts.state.setProperty (StateIds::COMP, 3, nullptr);
    // Here the unchanged comp shows refusal, while in the cases around it a taken comp shows that
    // the deep brackets were read as string text.
    deliverComp (*p, "{\"note\":['\"'," + repeated ("[", 500000) + repeated ("]", 500000) + ",'\"'],\"comp\":12}");
    EXPECT_EQ ((int) p->apvts.state[StateIds::COMP], 3);

    // Escaped quotes keep the string open.
    deliverComp (*p, "{\"note\":\"\\\"" + deep + "\\\"\",\"comp\":13}");
    EXPECT_EQ ((int) p->apvts.state[StateIds::COMP], 13);
}

TEST_F (BadInput, HugeArraysAreWalkedToTheEndWithoutHarm)
{
    const auto element = juce::String ("[7,0,0,0,1],");
    auto text = "{\"knobs\":[" + repeated (element, 60000);
    // Dropping the last comma closes 60000 well-formed elements, and only the first 13 feed
    // controls; a switch given 7 ends at 1.
    deliverKnobs (*p, text.dropLastCharacters (1) + "]}");
    for (int i = 0; i < 13; ++i)
        EXPECT_NEAR (plainValue (*p, juce::String (i)), isSwitch (i) ? 1.0f : 7.0f, 1e-3) << i;
    EXPECT_FALSE ((bool) p->apvts.state[StateIds::PLUGIN_INIT]);

    // A bad element far behind the controls still keeps the initial sync going.
    restartInitialSync (*p);
    deliverKnobs (*p, text + "5]}");
    EXPECT_TRUE ((bool) p->apvts.state[StateIds::PLUGIN_INIT]);

    // Huge values inside the elements.
    deliverKnobs (*p, "{\"knobs\":[[1,0,0,0,1]," + repeated ("[1e308,1e308,1e308,1e308,1e308],", 1000) + "[1,0,0,0,1]]}");
    // The second element is the first 1e308 one and feeds control 1, a knob, which ends clamped to
    // 255.
    EXPECT_NEAR (plainValue (*p, "1"), 255.0f, 1e-3);
}

TEST_F (BadInput, OddFlagsAndValuesStayInRange)
{
    // Every control: value and flag of odd kinds. The parameters must end within their ranges.
    const char* odd[] = { "\"x\"", "[]", "{}", "null", "true", "-0", "1e-400", "\"1e400\"", "\"Infinity\"", "\"-inf\"" };
    juce::StringArray elements;
    for (int i = 0; i < 13; ++i)
        elements.add ("[" + juce::String (odd[i % 10]) + ",0,0,0," + juce::String (odd[(i + 3) % 10]) + "]");
    deliverKnobs (*p, "{\"knobs\":[" + elements.joinIntoString (",") + "]}");

    for (auto* param : p->getParameters())
    {
        EXPECT_GE (param->getValue(), 0.0f);
        EXPECT_LE (param->getValue(), 1.0f);
    }
    EXPECT_FALSE ((bool) p->apvts.state[StateIds::PLUGIN_INIT]);
}
