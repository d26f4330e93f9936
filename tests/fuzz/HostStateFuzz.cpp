// A saved host state handed back by the host: the framework's binary block with the state as XML text.
// Half the inputs are taken as the block itself, half as the XML text inside a well-formed block, so that
// the reading behind the block's header is reached quickly.

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace FuzzSupport;
    if (size < 1 || size > (1 << 16))
        return 0;

    auto& p = processor();
    const auto* body = data + 1;
    const auto bodySize = size - 1;

    if ((data[0] & 1) != 0)
    {
        p.setStateInformation (body, (int) bodySize);
    }
    else
    {
        // The framework's XML block: magic number, text size, the text and its terminating zero byte.
        juce::MemoryOutputStream block;
        block.writeInt (0x21324356);
        block.writeInt ((int) bodySize + 1);
        block.write (body, bodySize);
        block.writeByte (0);
        p.setStateInformation (block.getData(), (int) block.getDataSize());
    }

    checkProcessor (p);

    // What is saved again is read back the same: no growth from one save and restore to the next.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto nodes = countNodes (p.apvts.state);
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    checkProcessor (p);
    check (countNodes (p.apvts.state) == nodes, "a save and restore changed the state tree's size");

    drainMessagesSometimes();
    return 0;
}
