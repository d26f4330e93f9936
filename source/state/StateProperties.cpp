#include "state/StateProperties.h"

#include "state/StateIds.h"

namespace StateProperties
{
namespace
{
struct Rule
{
    juce::Identifier id;
    bool transient;      // left out of the host's state
    bool presetRuntime;  // kept from the live tree over a preset, stripped from saved presets
};

// In the order preset loads copy the properties over (their order in the tree follows it). The columns
// differ on purpose: the device's address, serial, name, data folder and HTTP port stay in the host's
// session but never in a preset; COMP and ARBITRATION_REASON stay out of the host's state only.
const std::vector<Rule>& rules()
{
    using namespace StateIds;
    static const std::vector<Rule> table {
        { SERIAL,                    false, true },
        { SERIAL_ALERT_WRONG_SERIAL, true,  true },
        { DEVICE_IP,                 false, true },
        { DEVICE_PORT,               true,  true },
        { SLAVE_CONNECTED_IP,        true,  true },
        { SLAVE_INDEX,               true,  true },
        { DEVICE_COUNT,              true,  true },
        { DEVICE_CHECKER,            true,  true },
        { DEVICE_FINDER,             true,  true },
        { DEVICE_FINDER_RESULT,      true,  true },
        { DEVICE_FINDER_SEARCHING,   true,  true },
        { DEVICE_NAME,               false, true },
        { DEVICE_KOV_TYPE,           true,  true },
        { CONNECTION,                true,  true },
        { BROADCAST,                 true,  true },
        { BROADCAST_DOWN,            true,  true },
        { SEARCHING_DEVICE_NUMBER,   true,  true },
        { UDP_CONNECTED,             true,  true },
        { UDP_CONNECTION_REASON,     true,  true },
        { UDP_JSON_DATA,             true,  true },
        { UDP_JSON_DATA_KNOBS,       true,  true },
        { UDP_JSON_DATA_COMP,        true,  true },
        { PLUGIN_INIT,               true,  true },
        { MOUSE_DRAG,                true,  true },
        { APPDATA_PATH,              false, true },
        { HTTP_PORT,                 false, true },
        { MANUAL_OVERRIDE,           true,  true },
        { COMP,                      true,  false },
        { ARBITRATION_REASON,        true,  false },
    };
    return table;
}

juce::Array<juce::Identifier> select (bool Rule::*column)
{
    juce::Array<juce::Identifier> ids;
    for (const auto& rule : rules())
        if (rule.*column)
            ids.add (rule.id);
    return ids;
}
} // namespace

const juce::Array<juce::Identifier>& transientIds()
{
    static const auto ids = select (&Rule::transient);
    return ids;
}

const juce::Array<juce::Identifier>& presetRuntimeIds()
{
    static const auto ids = select (&Rule::presetRuntime);
    return ids;
}

const juce::Array<juce::Identifier>& runtimeChildTypes()
{
    static const juce::Array<juce::Identifier> types { StateIds::DEVICE_IP_LIST, StateIds::SERIAL_ARRAY,
                                                       StateIds::DNAME_ARRAY };
    return types;
}
} // namespace StateProperties
