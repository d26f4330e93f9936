-- Session steps for the Ardour end-to-end test. The test sends one line per step to ardour7-lua's standard
-- input, `step(<id>, steps.<name>, ...)`, and reads the answer line "@@<id> ok <result>" or
-- "@@<id> error <message>". Times are the monotonic clock in microseconds, as the test's steady clock.

-- Everything lives in one table: the interpreter has globals of its own.
steps = {}
local tracks = {}

function step (id, f, ...)
	local ok, result = pcall (f, ...)
	if result == nil then result = "" end
	print (string.format ("@@%d %s %s", id, ok and "ok" or "error", tostring (result)))
	io.stdout:flush ()
end

local function now () return ARDOUR.LuaAPI.monotonic_time () end

function steps.start_engine (rate, block)
	assert (not AudioEngine:set_backend ("None (Dummy)", "", ""):isnil (), "no Dummy backend")
	AudioEngine:set_sample_rate (rate)
	AudioEngine:set_buffer_size (block)
	assert (AudioEngine:start (false) == 0, "engine did not start")
	return block
end

function steps.new_session (dir, name, rate)
	assert (create_session (dir, name, rate), "cannot create the session")
end

-- Stereo audio tracks named as given, each with the plug-in as its first processor. Tracks get strict I/O as
-- Ardour's own new-track dialog gives them (its "strict-io" setting, on by default): the plug-in then feeds the
-- track's two channels instead of widening the track to the plug-in's widest output layout.
function steps.add_plugin_tracks (...)
	for _, name in ipairs ({...}) do
		local list = Session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
		                                      ARDOUR.TrackMode.Normal, true)
		assert (list:size () == 1, "no track")
		list:front ():set_strict_io (ARDOUR.config ():get_strict_io ())
		local plugin = ARDOUR.LuaAPI.new_plugin (Session, "Morvexv2", ARDOUR.PluginType.LXVST, "")
		assert (not plugin:isnil (), "plug-in Morvexv2 not found")
		local route = list:front ()
		assert (route:add_processor_by_index (plugin, 0, nil, true) == 0, "cannot add the plug-in")
		tracks[name] = route
	end
end

function steps.save_session ()
	assert (Session:save_state ("", false, false, false, false, false) == 0, "save failed")
end

function steps.close ()
	tracks = {}
	close_session ()
end

-- Loads a saved session; answers "<start> <end>" of the load.
function steps.open_session (dir, name)
	tracks = {}
	local t0 = now ()
	assert (load_session (dir, name), "cannot load the session")
	local t1 = now ()
	for route in Session:get_routes ():iter () do
		if not route:nth_plugin (0):isnil () then tracks[route:name ()] = route end
	end
	return t0 .. " " .. t1
end

local function plugin (track)
	local route = assert (tracks[track], "no track " .. track)
	local p = route:nth_plugin (0)
	assert (not p:isnil (), "no plug-in on " .. track)
	return p
end

local function control (track, index)
	local c = plugin (track):to_automatable ():automation_control (
		Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, index), false)
	assert (not c:isnil (), "no control " .. index)
	return c
end

function steps.parameter_names (track)
	local names = {}
	for i = 0, 12 do
		local _, _, descriptor = ARDOUR.LuaAPI.plugin_automation (plugin (track), i)
		names[#names + 1] = descriptor.label
	end
	return table.concat (names, ",")
end

-- The host's set_value on one control; answers the time just before it.
function steps.set_value (track, index, value)
	local c = control (track, index)
	local t = now ()
	c:set_value (value, PBD.GroupControlDisposition.NoGroup)
	return t
end

function steps.values (track)
	local v = {}
	for i = 0, 12 do v[#v + 1] = string.format ("%.9g", control (track, i):get_value ()) end
	return table.concat (v, ",")
end

-- Waits until a control holds the value; answers the time it was first seen.
function steps.wait_for_value (track, index, value, timeout_ms)
	local c = control (track, index)
	local give_up = now () + timeout_ms * 1000
	while true do
		local t = now ()
		if math.abs (c:get_value () - value) < 1e-4 then return t end
		assert (t < give_up, string.format ("control %d holds %.6f, not %.6f", index, c:get_value (), value))
		ARDOUR.LuaAPI.usleep (1000)
	end
end

-- Plays a straight automation line on one control from the session start: `from` at 0, `to` after
-- `seconds`, then holds `to`. Rolls until `seconds + 0.5`, stops, and leaves the control in manual mode.
-- Answers "<roll start> <roll end> <block size>".
function steps.play_ramp (track, index, from, to, seconds)
	local p = plugin (track)
	local c = control (track, index)
	local _, list = ARDOUR.LuaAPI.plugin_automation (p, index)
	local rate = Session:nominal_sample_rate ()
	list:clear_list ()
	list:add (Temporal.timepos_t (0), from, false, true)
	list:add (Temporal.timepos_t (math.floor (seconds * rate)), to, false, true)
	c:set_automation_state (ARDOUR.AutoState.Play)
	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (300000)

	local t0 = now ()
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	while Session:transport_sample () < (seconds + 0.5) * rate do
		assert (now () - t0 < (seconds + 10) * 1000000, "transport does not roll")
		ARDOUR.LuaAPI.usleep (10000)
	end
	local t1 = now ()
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (200000)
	c:set_automation_state (ARDOUR.AutoState.Off)
	return t0 .. " " .. t1 .. " " .. Session:get_block_size ()
end

function steps.idle (ms)
	ARDOUR.LuaAPI.usleep (ms * 1000)
end
