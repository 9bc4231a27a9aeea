-- Wireshark dissector of the Hostwatch attribute log over TCP: the stream in which a publisher
-- sends a subscriber its status tree and every change to it (docs/attribute-log.md gives every
-- byte). It shows the preamble, each frame with its header, and each message by kind: entity
-- announcements and withdrawals, transaction markers, sync modes, notices, round trips and
-- offers, scalar attributes (alone or in whole states), collection members and child statuses,
-- and the wrapped form, with attribute names and the values of the model's types.
--
-- Attribute names and types come from hostwatch_types.lua, made from `hostwatch types --json`
-- when the library is built and installed beside this file, so the dissector names what the
-- library streams and cannot fall behind it. Without the table it still frames the stream and
-- decodes the runtime's own messages, and shows attributes by number.
--
-- Load it with `tshark -X lua_script:hostwatch.lua` (or from a plugin folder). The table is
-- looked for as `-X lua_script1:types=PATH`, then beside this file, then where the package
-- installs it. Frames cross TCP segments, so TCP must reassemble ("Allow subdissector to
-- reassemble TCP streams", on by default). A stream is found by its port (the "hostwatch.tcp_port"
-- preference), by "Decode As", or by the preamble at the start of any TCP connection.
--
-- The rule for malformed input: every read is checked against the message it is in before it is
-- made, and whatever goes wrong inside a message is shown as an expert error on that message;
-- the next frame is dissected as usual. Only a bad frame length loses the framing: the rest of
-- that direction is shown as bytes.

local script_args = { ... }

local proto = Proto("hostwatch", "Hostwatch attribute log")

local default_port = 9700
proto.prefs.tcp_port = Pref.uint("TCP port", default_port,
   "The TCP port of attribute-log streams (0: only \"Decode As\" and the preamble find them)")

-- ---- the table of types

local install_dir = "/usr/share/hostwatch/wireshark"

local function script_dir()
   local source = debug.getinfo(1, "S").source
   if source:sub(1, 1) ~= "@" then return nil end
   return source:sub(2):match("^(.*)/[^/]*$") or "."
end

local function load_types()
   local candidates = {}
   for _, arg in ipairs(script_args) do
      local path = arg:match("^types=(.+)$")
      if path then candidates[#candidates + 1] = path end
   end
   local here = script_dir()
   if here then candidates[#candidates + 1] = here .. "/hostwatch_types.lua" end
   candidates[#candidates + 1] = install_dir .. "/hostwatch_types.lua"
   local why = {}
   for _, path in ipairs(candidates) do
      -- Wireshark's loadfile raises where the standard one answers nil and why.
      local loaded, chunk, err = pcall(loadfile, path)
      if not loaded then chunk, err = nil, chunk end
      if chunk then
         local ok, t = pcall(chunk)
         if ok and type(t) == "table" then return t, nil end
         why[#why + 1] = path .. ": " .. tostring(ok and "not a table of types" or t)
      else
         why[#why + 1] = path .. ": " .. tostring(err)
      end
   end
   return {}, "no table of types (" .. table.concat(why, "; ") .. ")"
end

local types, types_missing = load_types()

-- The attributes of a type by id, its own and its bases' (the table lists them all already).
local function attribute_of(type_name, id)
   local t = type_name and types[type_name]
   if not t then return nil end
   t.by_id = t.by_id or {}
   if t.by_id[id] == nil then
      t.by_id[id] = false
      for _, a in ipairs(t.attributes or {}) do
         if a.id == id then t.by_id[id] = a break end
      end
   end
   return t.by_id[id] or nil
end

-- For an entity whose type the capture has not shown: the attribute with this id if every
-- entity type that has one agrees on its name and type.
local guessed = {}
local function attribute_of_any(id)
   if guessed[id] == nil then
      guessed[id] = false
      local found
      for name, t in pairs(types) do
         if t.kind == "entity" then
            local a = attribute_of(name, id)
            if a then
               if found and (found.name ~= a.name or found.type ~= a.type
                             or found.keyType ~= a.keyType) then
                  found = nil
                  break
               end
               found = found or a
            end
         end
      end
      guessed[id] = found or false
   end
   return guessed[id] or nil
end

local function short_name(full)
   return (full:match("::([^:]+)$")) or full
end

-- ---- values: the readers of the model's types, and their fields

local entry_type_names = {
   [0] = "unknown", "learnedDynamic", "learnedSecure", "configuredDynamic", "configuredSecure",
   "configuredStatic", "peerDynamic", "peerStatic", "peerSecure", "learnedRemote",
   "configuredRemote", "receivedRemote", "peerLearnedRemote", "peerConfiguredRemote",
   "peerReceivedRemote",
}

local sync_mode_names = { [0] = "none", "in sync", "resync", "muted" }
local marker_type_names = { [0] = "begin", "abort", "end" }
local token_names = { [1] = "begin", [3] = "end" }
local section_names = { [1] = "type ids", [3] = "constructor arguments", [4] = "entity id" }

local longest_intf_name = 64
local max_frame_length = 16 * 1024 * 1024
local header_size = 22

-- A failure inside a message: shown as an expert error there, never raised to Wireshark.
local Malformed = {}
Malformed.__index = Malformed
local function malformed(range, text) error(setmetatable({ range = range, text = text }, Malformed), 0) end

-- A cursor over one message's bytes; every read checks that the message holds it.
local Reader = {}
Reader.__index = Reader

local function reader(tvb, offset, stop)
   return setmetatable({ tvb = tvb, pos = offset, stop = stop }, Reader)
end

function Reader:left() return self.stop - self.pos end

function Reader:take(n, what)
   if n > self:left() then
      malformed(self:left() > 0 and self.tvb(self.pos, self:left()) or nil,
         string.format("%s needs %d bytes, the message has %d left", what, n, self:left()))
   end
   local range = self.tvb(self.pos, n)
   self.pos = self.pos + n
   return range
end

function Reader:peek_u8() return self:left() > 0 and self.tvb(self.pos, 1):uint() or nil end

local function hex_bytes(range, n)
   local b = {}
   for i = 0, math.min(n, range:len()) - 1 do b[#b + 1] = string.format("%02x", range(i, 1):uint()) end
   return table.concat(b, " ")
end

-- Bytes from the wire as text that any display takes: UTF-8 as it is, every byte that is not
-- part of valid UTF-8 or is a control character as \xNN, and a backslash doubled.
local function printable(bytes)
   local out, i, n = {}, 1, #bytes
   while i <= n do
      local c = bytes:byte(i)
      local len = c >= 0xf0 and c <= 0xf4 and 4 or c >= 0xe0 and 3 or c >= 0xc2 and c <= 0xdf and 2 or 1
      local ok = len > 1 and i + len - 1 <= n
      for k = 1, len - 1 do
         local cc = ok and bytes:byte(i + k)
         if not cc or cc < 0x80 or cc > 0xbf then ok = false end
      end
      if ok then
         out[#out + 1] = bytes:sub(i, i + len - 1)
         i = i + len
      else
         if c == 0x5c then
            out[#out + 1] = "\\\\"
         elseif c < 0x20 or c >= 0x7f then
            out[#out + 1] = string.format("\\x%02x", c)
         else
            out[#out + 1] = string.char(c)
         end
         i = i + 1
      end
   end
   return table.concat(out)
end

-- The wire forms of the value types: each reads one value and answers its range, the value for
-- its field, and its text. `field` is the ProtoField constructor of such a value.
local codecs = {}

local function fixed(size, read, field_ctor, text)
   return {
      size = size,
      field = field_ctor,
      read = function(r, what)
         local range = r:take(size, what)
         local v = read(range, r, what)
         return range, v, text and text(v) or tostring(v)
      end,
   }
end

codecs.bool = fixed(1, function(range, _, what)
   local b = range:uint()
   if b > 1 then malformed(range, string.format("%s: %d is not a bool (0 or 1)", what, b)) end
   return b == 1
end, function(abbr, label) return ProtoField.bool(abbr, label) end)
codecs.u8 = fixed(1, function(range) return range:uint() end,
   function(abbr, label) return ProtoField.uint8(abbr, label) end)
codecs.u16 = fixed(2, function(range) return range:uint() end,
   function(abbr, label) return ProtoField.uint16(abbr, label) end)
codecs.u32 = fixed(4, function(range) return range:uint() end,
   function(abbr, label) return ProtoField.uint32(abbr, label) end)
codecs.i32 = fixed(4, function(range) return range:int() end,
   function(abbr, label) return ProtoField.int32(abbr, label) end)
codecs.u64 = fixed(8, function(range) return range:uint64() end,
   function(abbr, label) return ProtoField.uint64(abbr, label) end)
codecs.eid = fixed(8, function(range) return range:uint64() end,
   function(abbr, label) return ProtoField.uint64(abbr, label, base.HEX) end,
   function(v) return "0x" .. v:tohex():gsub("^0+(.)", "%1") end)
codecs.double = fixed(8, function(range) return range:float() end,
   function(abbr, label) return ProtoField.double(abbr, label) end,
   function(v) return string.format("%.17g", v) end)
-- The shortest text that reads back as the same double, as the model prints one.
codecs.double.read = function(r, what)
   local range = r:take(8, what)
   local v = range:float()
   local text
   for digits = 1, 17 do
      text = string.format("%." .. digits .. "g", v)
      if tonumber(text) == v then break end
   end
   return range, v, text
end
codecs.fid = codecs.u16
codecs.eth = fixed(6, function(range) return range:ether() end,
   function(abbr, label) return ProtoField.ether(abbr, label) end)
-- The text as the model prints it, not with a vendor's name in place of the first half.
codecs.eth.read = function(r, what)
   local range = r:take(6, what)
   return range, range:ether(), hex_bytes(range, 6):gsub(" ", ":")
end
codecs.etype = fixed(4, function(range) return range:uint() end,
   function(abbr, label) return ProtoField.uint32(abbr, label, base.DEC, entry_type_names) end,
   function(v) return entry_type_names[v] or tostring(v) end)

-- A string: u32 length, then that many bytes.
codecs.string = {
   field = function(abbr, label) return ProtoField.string(abbr, label) end,
   read = function(r, what)
      local n = r:take(4, what .. " length"):uint()
      r.pos = r.pos - 4
      local start = r.pos
      r:take(4 + n, what)
      -- A range of no bytes can be had from the buffer, not from another range.
      local bytes = r.tvb(start + 4, n)
      local text = n > 0 and printable(bytes:raw()) or ""
      return bytes, text, "'" .. text .. "'"
   end,
}

-- An interface id: its name, u8 length (at most 64), then the name's bytes.
codecs.intf = {
   field = function(abbr, label) return ProtoField.string(abbr, label) end,
   read = function(r, what)
      local len = r:take(1, what .. " length")
      local n = len:uint()
      if n > longest_intf_name then
         malformed(len, string.format("%s: a name of %d bytes (at most %d)", what, n, longest_intf_name))
      end
      r.pos = r.pos - 1
      local range = r:take(1 + n, what)
      local name = n > 0 and printable(range(1, n):raw()) or ""
      return range, name, n > 0 and name or "''"
   end,
}

-- The codec of each type name that the table of types uses.
local codec_of_type = {
   ["bool"] = "bool", ["Zel::U8"] = "u8", ["Zel::U16"] = "u16", ["Zel::U32"] = "u32",
   ["unsigned int"] = "u32", ["int"] = "i32", ["Zel::I32"] = "i32", ["Zel::U64"] = "u64",
   ["double"] = "double", ["Zel::Seconds"] = "double", ["Zel::String8"] = "string",
   ["Zel::Name"] = "string", ["Zel::EntityId"] = "eid", ["Linkos::EthAddr"] = "eth",
   ["Linkos::IntfId"] = "intf", ["Bridging::Fid"] = "fid", ["Bridging::EntryType"] = "etype",
}

-- ---- fields

local f = {}
local fields = {}
local function field(key, pf)
   f[key] = pf
   fields[#fields + 1] = pf
   return pf
end

field("magic", ProtoField.bytes("hostwatch.preamble.magic", "Magic"))
field("version", ProtoField.uint32("hostwatch.preamble.version", "Version"))
field("frame_length", ProtoField.uint32("hostwatch.frame_length", "Frame length"))
field("header", ProtoField.bytes("hostwatch.header", "Header"))
field("entity_id", ProtoField.uint64("hostwatch.entity_id", "Entity id", base.HEX))
field("attr_id", ProtoField.int32("hostwatch.attr_id", "Attribute id"))
field("variable_length", ProtoField.uint8("hostwatch.variable_length", "Variable length"))
field("payload_length", ProtoField.uint32("hostwatch.payload_length", "Payload length"))
field("aux_code", ProtoField.uint32("hostwatch.aux_code", "Aux code"))
field("aux_flag", ProtoField.uint8("hostwatch.aux_flag", "Aux flag"))
field("kind", ProtoField.string("hostwatch.kind", "Message"))
field("entity", ProtoField.string("hostwatch.entity", "Entity"))
field("entity_type", ProtoField.string("hostwatch.entity_type", "Entity type"))
field("attr_name", ProtoField.string("hostwatch.attr_name", "Attribute"))
field("query", ProtoField.bool("hostwatch.query", "Query"))
field("token", ProtoField.uint8("hostwatch.token", "Token", base.DEC, token_names))
field("section", ProtoField.uint8("hostwatch.section", "Section", base.DEC, section_names))
field("type_id", ProtoField.string("hostwatch.type_id", "Type id"))
field("announced_id", ProtoField.uint64("hostwatch.announced_id", "Announced entity id", base.HEX))
field("announced", ProtoField.string("hostwatch.announced", "Announced entity"))
field("child_id", ProtoField.uint64("hostwatch.child_id", "Child entity id", base.HEX))
field("withdrawn_id", ProtoField.uint64("hostwatch.withdrawn_id", "Withdrawn entity id", base.HEX))
field("sync_mode", ProtoField.uint32("hostwatch.sync_mode", "Sync mode", base.DEC, sync_mode_names))
field("marker_attr", ProtoField.int32("hostwatch.marker.attr_id", "Transaction of attribute"))
field("marker_type", ProtoField.uint8("hostwatch.marker.type", "Transaction marker", base.DEC,
   marker_type_names))
field("marker_arg", ProtoField.uint32("hostwatch.marker.argument", "Argument"))
field("notice", ProtoField.string("hostwatch.notice", "Reason"))
field("region_length", ProtoField.uint16("hostwatch.wrapped.length", "Region length"))
field("region_id_at", ProtoField.uint16("hostwatch.wrapped.id_at", "Entity id at"))
field("region_word", ProtoField.int32("hostwatch.wrapped.word", "Channel word"))
field("wrapped_attr", ProtoField.int32("hostwatch.wrapped.attr_id", "Wrapped attribute id"))
field("wrapped_aux", ProtoField.uint32("hostwatch.wrapped.aux_code", "Wrapped aux code"))
field("rt_token", ProtoField.uint64("hostwatch.round_trip.token", "Round-trip token", base.HEX))
field("rt_refused", ProtoField.uint64("hostwatch.round_trip.refused", "Refused so far"))
field("offer", ProtoField.bytes("hostwatch.offer", "Offer"))
field("offer_mark", ProtoField.uint32("hostwatch.offer.mark", "Offer mark", base.HEX))
field("offer_caps", ProtoField.uint32("hostwatch.offer.capabilities", "Capabilities", base.HEX))
field("offer_whole", ProtoField.bool("hostwatch.offer.whole_state", "Reads whole states", 32,
   nil, 0x1))
field("offer_other", ProtoField.uint32("hostwatch.offer.unknown_bits", "Unknown capability bits",
   base.HEX, nil, 0xfffffffe))
field("whole_count", ProtoField.uint8("hostwatch.whole_state.count", "Values"))
field("whole_value", ProtoField.bytes("hostwatch.whole_state.value", "Value"))
field("whole_attr", ProtoField.int32("hostwatch.whole_state.attr_id", "Attribute id"))
field("whole_length", ProtoField.uint8("hostwatch.whole_state.length", "Length"))
field("data", ProtoField.bytes("hostwatch.data", "Bytes"))

-- A value of each codec that no attribute of the table names (constructor arguments of an
-- unknown type, keys of an unknown attribute).
local value_fields = {}
for name, c in pairs(codecs) do
   value_fields[name] = field("value_" .. name, c.field("hostwatch.value." .. name, "Value"))
end

-- One field per attribute name of the entity types (hostwatch.attr.learnedDynamicMacs, ...; a
-- collection's field holds the member's key) and per field of the value types
-- (hostwatch.MacEvent.intf, ...), typed as the table says.
local attr_fields = {}
local member_fields = {}
local value_type_fields_of = {}

local function codec_name_for(a)
   return codec_of_type[a.keyType or a.type]
end

do
   local names = {}
   for name in pairs(types) do names[#names + 1] = name end
   table.sort(names)
   for _, type_name in ipairs(names) do
      local t = types[type_name]
      for _, a in ipairs(t.attributes or {}) do
         local c = codec_name_for(a)
         if c then
            if t.kind == "value" then
               if not value_type_fields_of[type_name] then
                  value_type_fields_of[type_name] = field("value type " .. type_name,
                     ProtoField.bytes("hostwatch." .. short_name(type_name), short_name(type_name)))
               end
               local key = type_name .. "/" .. a.name
               if not member_fields[key] then
                  member_fields[key] = field("member " .. key, codecs[c].field(
                     "hostwatch." .. short_name(type_name) .. "." .. a.name, a.name))
               end
            elseif not attr_fields[a.name] then
               attr_fields[a.name] = { codec = c, field = field("attr " .. a.name,
                  codecs[c].field("hostwatch.attr." .. a.name, a.name)) }
            end
         end
      end
   end
end

proto.fields = fields

local e = {
   malformed = ProtoExpert.new("hostwatch.malformed", "Malformed attribute-log message",
      expert.group.MALFORMED, expert.severity.ERROR),
   framing = ProtoExpert.new("hostwatch.framing", "Attribute-log framing lost",
      expert.group.MALFORMED, expert.severity.ERROR),
   refused = ProtoExpert.new("hostwatch.preamble_refused", "Not an attribute log",
      expert.group.PROTOCOL, expert.severity.ERROR),
   truncated = ProtoExpert.new("hostwatch.truncated", "Frame cut short by the capture",
      expert.group.MALFORMED, expert.severity.ERROR),
   fault = ProtoExpert.new("hostwatch.dissector_fault", "Dissector fault",
      expert.group.MALFORMED, expert.severity.ERROR),
   unknown = ProtoExpert.new("hostwatch.unknown", "Not in the table of types",
      expert.group.UNDECODED, expert.severity.WARN),
   no_table = ProtoExpert.new("hostwatch.no_table", "Attribute names unknown",
      expert.group.UNDECODED, expert.severity.WARN),
   no_preamble = ProtoExpert.new("hostwatch.no_preamble", "Stream seen without its preamble",
      expert.group.SEQUENCE, expert.severity.WARN),
   notice = ProtoExpert.new("hostwatch.notice", "Notice from the peer",
      expert.group.RESPONSE_CODE, expert.severity.NOTE),
}
proto.experts = { e.malformed, e.framing, e.refused, e.truncated, e.fault, e.unknown, e.no_table,
   e.no_preamble, e.notice }

-- ---- what the capture has told of each connection

-- Per connection: the entities announced on it, by entity id (ids are per connection, and both
-- directions name the publisher's entities by the publisher's ids), and per direction its
-- encoding and where its framing was lost. Filled in on the first pass over the capture. A
-- connection is known by its addresses and ports: TCP's stream number is a field, which
-- Wireshark does not always fill in on a first pass.
local streams = {}

function proto.init()
   streams = {}
end

local function endpoint(address, port) return tostring(address) .. "/" .. tostring(port) end

local function connection_of(pinfo, create)
   local from, to = endpoint(pinfo.src, pinfo.src_port), endpoint(pinfo.dst, pinfo.dst_port)
   local key = from < to and from .. " " .. to or to .. " " .. from
   local c = streams[key]
   if not c then
      if not create then return nil end
      c = { entities = {}, directions = {} }
      streams[key] = c
   end
   local d = c.directions[from]
   if not d then
      if not create then return nil end
      d = {}
      c.directions[from] = d
   end
   return c, d
end

local function remember_entity(ctx, id, entity)
   if not ctx.pinfo.visited then ctx.conn.entities[tostring(id)] = entity end
end

-- ---- message decoders

-- The part every message shares: the header, the tokens around the payload.
local function expect_token(ctx, r, want)
   local range = r:take(1, "token " .. want)
   local t = range:uint()
   ctx.tree:add(f.token, range)
   if t ~= want then
      malformed(range, string.format("token %d where %d belongs", t, want))
   end
end

local function expect_end(ctx, r)
   expect_token(ctx, r, 3)
   if r:left() > 0 then
      malformed(r.tvb(r.pos, r:left()), string.format("%d bytes after the end token", r:left()))
   end
end

local function summary(ctx, text) ctx.summary = text end

-- Reads one value of `type_name` and adds it to `tree` under `pf` (or the codec's own field),
-- labelled `label`. Value types (MacEvent) are read field by field, in attribute id order.
local read_value

local function value_type_fields(type_name)
   local t = types[type_name]
   if not t or t.kind ~= "value" then return nil end
   if not t.fields_in_order then
      local list = {}
      for _, a in ipairs(t.attributes or {}) do list[#list + 1] = a end
      table.sort(list, function(x, y) return x.id < y.id end)
      t.fields_in_order = list
   end
   return t.fields_in_order
end

read_value = function(ctx, r, tree, type_name, label, pf)
   local c = codec_of_type[type_name]
   if c then
      local range, v, text = codecs[c].read(r, label)
      tree:add(pf or value_fields[c], range, v):set_text(label .. ": " .. text)
      return text
   end
   local members = value_type_fields(type_name)
   if not members then
      malformed(r:left() > 0 and r.tvb(r.pos, r:left()) or nil,
         string.format("%s: no reader for type %s", label, type_name))
   end
   local start = r.pos
   local sub = tree:add(value_type_fields_of[type_name], r.tvb(start, 0))
   sub:set_text(label .. " (" .. short_name(type_name) .. ")")
   local parts = {}
   for _, a in ipairs(members) do
      parts[#parts + 1] = a.name .. "=" .. read_value(ctx, r, sub, a.type, a.name,
         member_fields[type_name .. "/" .. a.name])
   end
   sub:set_len(r.pos - start)
   local text = "{" .. table.concat(parts, ", ") .. "}"
   sub:set_text(label .. " (" .. short_name(type_name) .. "): " .. text)
   return text
end

local function entity_text(ctx, id)
   local known = ctx.conn.entities[tostring(id)]
   return known and known.name or nil
end

-- 136: an entity announcement, in payload sections 1 (type ids), 3 (constructor arguments) and
-- 4 (entity id). Section 4 takes the last 10 bytes before the end token, so the constructor
-- arguments of a type not in the table still end where they should.
local function dissect_announcement(ctx, r)
   summary(ctx, "announcement")
   local tree = ctx.tree
   expect_token(ctx, r, 1)
   local function section(n)
      local range = r:take(2, "section marker")
      if range(0, 1):uint() ~= 0 or range(1, 1):uint() ~= n then
         malformed(range, string.format("section %d expected, found bytes %s", n, hex_bytes(range, 2)))
      end
      tree:add(f.section, range(1, 1))
   end
   section(1)
   local type_ids = {}
   while r:peek_u8() ~= 0 do
      local len = r:take(1, "type id length")
      local range = r:take(len:uint(), "type id")
      type_ids[#type_ids + 1] = printable(range:raw())
      tree:add(f.type_id, range, type_ids[#type_ids])
   end
   if #type_ids == 0 then malformed(nil, "an announcement without a type id") end
   section(3)
   local args_stop = r.stop - 11
   if args_stop < r.pos then malformed(nil, "an announcement without its entity id section") end
   local args = reader(r.tvb, r.pos, args_stop)
   local t = types[type_ids[1]]
   local names = {}
   if t then
      for _, a in ipairs(t.constructorArgs or {}) do
         names[#names + 1] = read_value(ctx, args, tree, a.type, a.name)
      end
      if args:left() > 0 then
         malformed(args.tvb(args.pos, args:left()),
            string.format("%d bytes after the constructor arguments of %s", args:left(), type_ids[1]))
      end
   else
      if args:left() > 0 then tree:add(f.data, r.tvb(args.pos, args:left())) end
      tree:add_proto_expert_info(e.unknown, "type " .. type_ids[1] .. " is not in the table of types")
   end
   r.pos = args_stop
   section(4)
   local range = r:take(8, "announced entity id")
   local id = range:uint64()
   tree:add(f.announced_id, range)
   expect_end(ctx, r)
   local name = #names > 0 and table.concat(names, ","):gsub("^'(.*)'$", "%1") or "?"
   remember_entity(ctx, id, { type = type_ids[1], name = name })
   tree:add(f.announced, name):set_generated()
   summary(ctx, string.format("announce %s %s as 0x%s", short_name(type_ids[1]), name,
      id:tohex():gsub("^0+(.)", "%1")))
end

-- -136: a withdrawal of a root announced earlier.
local function dissect_withdrawal(ctx, r)
   expect_token(ctx, r, 1)
   local range = r:take(8, "withdrawn entity id")
   local id = range:uint64()
   local item = ctx.tree:add(f.withdrawn_id, range)
   local name = entity_text(ctx, id)
   if name then item:append_text(" (" .. name .. ")") end
   expect_end(ctx, r)
   summary(ctx, "withdraw " .. (name or ("0x" .. id:tohex())))
end

-- 137: a transaction marker around a collection's full resend.
local function dissect_marker(ctx, r)
   expect_token(ctx, r, 1)
   local attr_range = r:take(4, "marker attribute id")
   local a = attr_range:int()
   local attr = ctx.attribute(a)
   local item = ctx.tree:add(f.marker_attr, attr_range)
   if attr then item:append_text(" (" .. attr.name .. ")") end
   local type_range = r:take(1, "marker type")
   local kind = type_range:uint()
   ctx.tree:add(f.marker_type, type_range)
   ctx.tree:add(f.marker_arg, r:take(4, "marker argument"))
   expect_end(ctx, r)
   if not marker_type_names[kind] then
      malformed(type_range, string.format("transaction marker type %d (0 begin, 1 abort, 2 end)", kind))
   end
   summary(ctx, string.format("%s %s", marker_type_names[kind], attr and attr.name or tostring(a)))
end

-- 135: the sender's sync mode, of an entity or (entity 1) of the connection.
local function dissect_sync_mode(ctx, r)
   expect_token(ctx, r, 1)
   local range = r:take(4, "sync mode")
   ctx.tree:add(f.sync_mode, range)
   expect_end(ctx, r)
   local mode = range:uint()
   if not sync_mode_names[mode] then
      malformed(range, string.format("sync mode %d (0 to 3)", mode))
   end
   summary(ctx, "sync mode " .. sync_mode_names[mode])
end

local function dissect_notice(kind)
   return function(ctx, r)
      expect_token(ctx, r, 1)
      local range, text = codecs.string.read(r, "reason")
      ctx.tree:add(f.notice, range, text)
      expect_end(ctx, r)
      ctx.tree:add_proto_expert_info(e.notice, kind .. ": " .. text)
      summary(ctx, kind)
   end
end

-- After token 1: a collection's member (key, then value), its deletion (key only), or a
-- scalar; by the entity's type in the table.
local function dissect_attribute_payload(ctx, r, id, attr, wrapped)
   local tree = ctx.tree
   local h = ctx.header
   local af = attr_fields[attr.name]
   if af and af.codec ~= codec_name_for(attr) then af = nil end
   if attr.keyType then
      local key = read_value(ctx, r, tree, attr.keyType, attr.name .. " key", af and af.field)
      if id < 0 then
         expect_end(ctx, r)
         summary(ctx, string.format("%s delete %s", attr.name, key))
         return
      end
      local member_type = types[attr.type]
      if member_type and member_type.kind == "entity" then
         -- A child status: announced with its adapter's entity id, which its messages then name.
         local child
         if wrapped then
            child = ctx.wrapped_child
         else
            local range = r:take(8, "child entity id")
            child = range:uint64()
            tree:add(f.child_id, range)
            if h.aux ~= 151 then
               malformed(nil, string.format("a child announcement with aux code %d (151)", h.aux))
            end
         end
         expect_end(ctx, r)
         local parent = ctx.entity and ctx.entity.name or "?"
         local name = string.format("%s/%s/%s", parent, attr.name, (key:gsub("^'(.*)'$", "%1")))
         if child then
            remember_entity(ctx, child, { type = attr.type, name = name })
            tree:add(f.announced, name):set_generated()
         end
         summary(ctx, string.format("announce %s as 0x%s", name,
            child and child:tohex():gsub("^0+(.)", "%1") or "?"))
         return
      end
      local text = read_value(ctx, r, tree, attr.type, attr.name)
      expect_end(ctx, r)
      summary(ctx, string.format("%s[%s] = %s", attr.name, key, text))
      return
   end
   if id < 0 then malformed(nil, "a deletion of " .. attr.name .. ", which is no collection") end
   local text = read_value(ctx, r, tree, attr.type, attr.name, af and af.field)
   expect_end(ctx, r)
   summary(ctx, string.format("%s = %s", attr.name, text))
end

local function dissect_attribute(ctx, r)
   local id = ctx.header.attr_id
   local attr = ctx.attribute(id < 0 and -id or id)
   if not attr then
      if r:left() > 0 then ctx.tree:add(f.data, r.tvb(r.pos, r:left())) end
      ctx.tree:add_proto_expert_info(types_missing and e.no_table or e.unknown,
         types_missing or string.format("attribute %d of %s", id,
            ctx.entity and ctx.entity.type or "an entity not announced in this capture"))
      summary(ctx, "attribute " .. id)
      return
   end
   ctx.tree:add(f.attr_name, attr.name):set_generated()
   local c = codec_of_type[attr.type]
   local h = ctx.header
   if not attr.keyType and c and codecs[c].size and not h.variable
      and h.payload_length ~= codecs[c].size then
      malformed(nil, string.format("%s is %d bytes, the header says %d", attr.name,
         codecs[c].size, h.payload_length))
   end
   expect_token(ctx, r, 1)
   dissect_attribute_payload(ctx, r, id, attr, nil)
end

-- 144, -144: a collection message wrapped in a region of the channel's words.
local function dissect_wrapped(ctx, r)
   expect_token(ctx, r, 1)
   local mark = r.pos
   local a_range = r:take(2, "region length")
   local b_range = r:take(2, "entity id offset")
   local a, b = a_range:uint(), b_range:uint()
   ctx.tree:add(f.region_length, a_range)
   ctx.tree:add(f.region_id_at, b_range)
   if a < 4 or mark + a > r.stop or (b ~= 0 and (b < 4 or b + 8 > a)) then
      malformed(a_range, string.format("a region of %d bytes (entity id at %d) in a message of %d",
         a, b, r.stop - mark))
   end
   local inner
   while r.pos + 4 <= mark + a do
      local range = r:take(4, "region word")
      local w = range:int()
      local attr = ctx.attribute(w < 0 and -w or w)
      if attr and attr.keyType and types[attr.type] and types[attr.type].kind == "entity" then
         inner = w
         ctx.tree:add(f.wrapped_attr, range):append_text(" (" .. attr.name .. ")")
         break
      end
      ctx.tree:add(f.region_word, range)
   end
   if not inner then
      r.pos = mark + a
      if r:left() > 0 then ctx.tree:add(f.data, r.tvb(r.pos, r:left())) end
      ctx.tree:add_proto_expert_info(e.unknown, "a wrapped region without a child collection's id")
      summary(ctx, "wrapped, no collection")
      return
   end
   if inner > 0 then
      if b == 0 then malformed(b_range, "a wrapped announcement without its entity id") end
      local id_range = r.tvb(mark + b, 8)
      ctx.wrapped_child = id_range:uint64()
      ctx.tree:add(f.child_id, id_range)
   end
   r.pos = mark + a
   if inner > 0 then ctx.tree:add(f.wrapped_aux, r:take(4, "wrapped aux code")) end
   local attr = ctx.attribute(inner < 0 and -inner or inner)
   ctx.tree:add(f.attr_name, attr.name):set_generated()
   dissect_attribute_payload(ctx, r, inner, attr, inner > 0)
   ctx.summary = "wrapped " .. (ctx.summary or "")
end

-- 140 and 141: a round trip and its answer. A request whose token carries the offer mark in its
-- high half is an offer instead: the encodings its sender reads, in the low half's bits.
local offer_mark = 0x5a454c43
local capability_names = { [0] = "whole states" }

local function dissect_round_trip(ctx, r)
   expect_token(ctx, r, 1)
   local range = r:take(8, "round-trip token")
   expect_end(ctx, r)
   if range(0, 4):uint() == offer_mark then
      local caps = range(4, 4):uint()
      local sub = ctx.tree:add(f.offer, range)
      sub:add(f.offer_mark, range(0, 4))
      sub:add(f.offer_caps, range(4, 4))
      sub:add(f.offer_whole, range(4, 4))
      sub:add(f.offer_other, range(4, 4))
      local names = {}
      for bit = 0, 31 do
         if math.floor(caps / 2 ^ bit) % 2 == 1 then
            names[#names + 1] = capability_names[bit] or ("bit " .. bit)
         end
      end
      local text = #names > 0 and table.concat(names, ", ") or "nothing"
      sub:set_text(string.format("Offer: 0x%08x (%s)", caps, text))
      summary(ctx, "offer " .. text)
      return
   end
   ctx.tree:add(f.rt_token, range)
   summary(ctx, "round trip 0x" .. range:uint64():tohex())
end

local function dissect_round_trip_answer(ctx, r)
   expect_token(ctx, r, 1)
   local token = r:take(8, "round-trip token")
   local refused = r:take(8, "refused count")
   ctx.tree:add(f.rt_token, token)
   ctx.tree:add(f.rt_refused, refused)
   expect_end(ctx, r)
   summary(ctx, string.format("round-trip answer 0x%s, %s refused", token:uint64():tohex(),
      tostring(refused:uint64())))
end

-- 145: a whole state, several scalars of the entity in one message: a u8 count, then per value
-- its attribute id, u8 length, the bytes its scalar message would carry, and token 3. Each value
-- is shown in a tree of its own with the fields its scalar message would have (attribute name,
-- value, kind), so that filters and the per-attribute views find it either way. The whole
-- message is checked the way a receiver checks it, and any lie in it is an error on it.
local whole_state_max_value_length = 8

local function dissect_whole_state(ctx, r)
   local h = ctx.header
   summary(ctx, "whole state")
   if not h.variable then malformed(nil, "a whole state without variableLength 1") end
   if h.aux ~= 0 then malformed(nil, string.format("a whole state with aux code %d", h.aux)) end
   expect_token(ctx, r, 1)
   local count_range = r:take(1, "whole state count")
   local count = count_range:uint()
   ctx.tree:add(f.whole_count, count_range)
   if count == 0 then malformed(count_range, "a whole state of no values") end
   local names, last_id = {}, nil
   for i = 1, count do
      local start = r.pos
      local what = string.format("value %d of %d", i, count)
      local id_range = r:take(4, what .. " attribute id")
      local id = id_range:int()
      local len_range = r:take(1, what .. " length")
      local n = len_range:uint()
      local sub = ctx.tree:add(f.whole_value, r.tvb(start, 5))
      sub:add(f.whole_attr, id_range)
      sub:add(f.whole_length, len_range)
      if last_id and id <= last_id then
         malformed(id_range, string.format("a whole state lists attribute %d after %d", id, last_id))
      end
      last_id = id
      if n > whole_state_max_value_length then
         malformed(len_range, string.format("%s: %d bytes (at most %d)", what, n,
            whole_state_max_value_length))
      end
      -- The value, its closing token, and the message's closing token after it.
      if r:left() < n + 2 then
         malformed(r.tvb(start, r.pos - start + r:left()), string.format(
            "%s (attribute %d, %d bytes) runs past the message", what, id, n))
      end
      local value = reader(r.tvb, r.pos, r.pos + n)
      r.pos = r.pos + n
      local sctx = { pinfo = ctx.pinfo, tree = sub, conn = ctx.conn, header = h,
         entity = ctx.entity, attribute = ctx.attribute }
      expect_token(sctx, r, 3)
      sub:set_len(r.pos - start)
      local attr = ctx.attribute(id)
      local text
      if not attr then
         if n > 0 then sub:add(f.data, r.tvb(value.pos, n)) end
         sub:add_proto_expert_info(types_missing and e.no_table or e.unknown,
            types_missing or string.format("attribute %d of %s", id,
               ctx.entity and ctx.entity.type or "an entity not announced in this capture"))
         text = "attribute " .. id
      else
         if attr.keyType then
            malformed(id_range, string.format("%s is a collection, which no whole state carries",
               attr.name))
         end
         sub:add(f.attr_name, attr.name):set_generated()
         local af = attr_fields[attr.name]
         if af and af.codec ~= codec_name_for(attr) then af = nil end
         local shown = read_value(sctx, value, sub, attr.type, attr.name, af and af.field)
         if value:left() > 0 then
            malformed(len_range, string.format("%s is %d bytes, %s takes %d", what, n, attr.name,
               n - value:left()))
         end
         text = string.format("%s = %s", attr.name, shown)
      end
      sub:set_text(string.format("Value %d: %s", i, text))
      sub:add(f.kind, text):set_generated()
      names[#names + 1] = attr and attr.name or tostring(id)
   end
   expect_end(ctx, r)
   summary(ctx, count == 1 and "whole state of 1 value (" .. names[1] .. ")"
      or string.format("whole state of %d values (%s to %s)", count, names[1], names[#names]))
end

-- ---- encodings: one table of message decoders per preamble version

local function header_v1(tvb, offset, tree)
   local h = {
      entity_id = tvb(offset, 8):uint64(),
      attr_id = tvb(offset + 8, 4):int(),
      variable = tvb(offset + 12, 1):uint(),
      payload_length = tvb(offset + 13, 4):uint(),
      aux = tvb(offset + 17, 4):uint(),
      flag = tvb(offset + 21, 1):uint(),
   }
   local sub = tree:add(f.header, tvb(offset, header_size))
   sub:add(f.entity_id, tvb(offset, 8))
   sub:add(f.attr_id, tvb(offset + 8, 4))
   sub:add(f.variable_length, tvb(offset + 12, 1))
   sub:add(f.payload_length, tvb(offset + 13, 4))
   sub:add(f.aux_code, tvb(offset + 17, 4))
   sub:add(f.aux_flag, tvb(offset + 21, 1))
   if h.variable > 1 then malformed(tvb(offset + 12, 1), "variableLength is neither 0 nor 1") end
   if h.flag > 1 then malformed(tvb(offset + 21, 1), "auxFlag is neither 0 nor 1") end
   h.variable = h.variable == 1
   return h
end

local encodings = {
   [1] = {
      name = "attribute log, version 1",
      -- The frame length, or nil and the bytes still missing to know it.
      frame_prefix = 4,
      frame_length = function(tvb, offset) return 4 + tvb(offset, 4):uint() end,
      check_length = function(total)
         local n = total - 4
         if n < header_size or n > max_frame_length then
            return string.format("frame length %d is outside %d to %d", n, header_size,
               max_frame_length)
         end
      end,
      header = header_v1,
      header_size = header_size,
      messages = {
         [135] = dissect_sync_mode,
         [136] = dissect_announcement,
         [-136] = dissect_withdrawal,
         [137] = dissect_marker,
         [138] = dissect_notice("refusal notice"),
         [139] = dissect_notice("closing notice"),
         [140] = dissect_round_trip,
         [141] = dissect_round_trip_answer,
         [145] = dissect_whole_state,
         [144] = dissect_wrapped,
         [-144] = dissect_wrapped,
      },
      attribute = dissect_attribute,
   },
}

-- ---- frames and the stream

local preamble_magic = { 0x5a, 0x45, 0x4c, 0x0a }
local preamble_size = 8

-- The Info column lists the messages of a packet; TCP may call the dissector more than once for
-- one packet (a reassembled frame, then the rest), each call adding to what the last one wrote.
local function add_summary(pinfo, text)
   local n = tonumber(pinfo.private.hostwatch_count or "0") + 1
   pinfo.private.hostwatch_count = tostring(n)
   if n == 1 then
      pinfo.cols.info = "Hostwatch: " .. text
   elseif n <= 6 then
      pinfo.cols.info:append(", " .. text)
   elseif n == 7 then
      pinfo.cols.info:append(", ...")
   end
end

local function dissect_message(tvb, pinfo, tree, offset, total, conn, enc)
   local item = tree:add(proto, tvb(offset, total))
   item:add(f.frame_length, tvb(offset, enc.frame_prefix))
   local ctx = { pinfo = pinfo, tree = item, conn = conn }
   local ok, err = pcall(function()
      local h = enc.header(tvb, offset + enc.frame_prefix, item)
      ctx.header = h
      ctx.entity = conn.entities[tostring(h.entity_id)]
      if ctx.entity then
         item:add(f.entity, ctx.entity.name):set_generated()
         item:add(f.entity_type, ctx.entity.type):set_generated()
      end
      ctx.attribute = function(id)
         if ctx.entity then return attribute_of(ctx.entity.type, id) end
         return attribute_of_any(id)
      end
      if h.aux == 2 then item:add(f.query, true):set_generated() end
      local r = reader(tvb, offset + enc.frame_prefix + enc.header_size, offset + total)
      local decode = enc.messages[h.attr_id] or enc.attribute
      decode(ctx, r)
   end)
   local text = ctx.summary or "message"
   if not ok then
      if getmetatable(err) == Malformed then
         if err.range then
            item:add_tvb_expert_info(e.malformed, err.range, err.text)
         else
            item:add_proto_expert_info(e.malformed, err.text)
         end
         text = text .. " [malformed: " .. err.text .. "]"
      else
         item:add_proto_expert_info(e.fault, "the dissector failed here: " .. tostring(err))
         text = text .. " [dissector fault]"
      end
   end
   if ctx.header and ctx.header.aux == 2 then text = "query " .. text end
   item:set_text("Hostwatch " .. text)
   item:add(f.kind, text):set_generated()
   add_summary(pinfo, text)
end

-- The rest of a direction whose framing is lost: bytes, marked with why.
local function dissect_lost(tvb, tree, offset, label, expert_field, why)
   local n = math.max(0, tvb:len() - offset)
   local item = tree:add(proto, tvb(math.min(offset, tvb:len()), n), "Hostwatch: " .. label)
   if n > 0 then item:add(f.data, tvb(offset, n)) end
   if why then item:add_proto_expert_info(expert_field, why) end
end

-- One PDU at `offset`: the preamble or one frame. Answers the bytes it took, or a negative
-- count of the bytes still needed.
local function dissect_pdu(tvb, pinfo, tree, offset, conn, dir)
   local reported = tvb:reported_length_remaining(offset)
   local captured = tvb:len() - offset
   local lost = dir.lost_at
   if lost and (pinfo.number > lost.frame or (pinfo.number == lost.frame and offset > lost.offset)) then
      dissect_lost(tvb, tree, offset, "bytes after the framing was lost")
      return reported
   end
   -- From here on, this direction cannot be framed: the error is shown here, and what follows
   -- as bytes.
   local function lose(at, label, expert_field, why)
      if not pinfo.visited then dir.lost_at = { frame = pinfo.number, offset = at } end
      add_summary(pinfo, label)
      dissect_lost(tvb, tree, at, label, expert_field, why)
      return reported
   end
   if captured <= 0 then
      return lose(offset, "bytes not captured", e.truncated, string.format(
         "the capture holds none of these %d bytes", reported))
   end
   local first = not dir.first or (dir.first.frame == pinfo.number and dir.first.offset == offset)
   -- The preamble: magic and version. Its magic can never be read as a frame length (it is
   -- far past the largest), so a preamble is known wherever it stands.
   local n = math.min(captured, 4)
   local magic = n > 0
   for i = 1, n do
      if tvb(offset + i - 1, 1):uint() ~= preamble_magic[i] then magic = false break end
   end
   if first or magic then
      if not magic then
         if not pinfo.visited then dir.first = { frame = pinfo.number, offset = offset } end
         return lose(offset, "not an attribute log", e.refused, string.format(
            "the peer is not an attribute log (it sent %s)", hex_bytes(tvb(offset, captured), 2)))
      end
      if captured < math.min(reported, preamble_size) then
         return lose(offset, "preamble cut short", e.truncated, string.format(
            "the capture holds %d of the preamble's %d bytes", captured, preamble_size))
      end
      if reported < preamble_size then return -(preamble_size - reported) end
      if not pinfo.visited then dir.first = dir.first or { frame = pinfo.number, offset = offset } end
      local item = tree:add(proto, tvb(offset, preamble_size), "Hostwatch preamble")
      item:add(f.magic, tvb(offset, 4))
      item:add(f.version, tvb(offset + 4, 4))
      local version = tvb(offset + 4, 4):uint()
      local enc = encodings[version]
      if not enc then
         return lose(offset + preamble_size, "unknown version", e.refused, string.format(
            "the peer speaks attribute-log version %d, this dissector knows version 1", version))
      end
      add_summary(pinfo, "preamble, version " .. version)
      if types_missing then item:add_proto_expert_info(e.no_table, types_missing) end
      if not pinfo.visited then dir.version = version end
      item:append_text(": " .. enc.name)
      return preamble_size
   end
   local enc = encodings[dir.version or 1]
   if not dir.version then
      tree:add_proto_expert_info(e.no_preamble, "the capture holds no preamble of this direction; "
         .. "read as version 1")
   end
   -- Bytes that the capture did not keep (a snapshot length) hide where the next frame
   -- starts: the framing is lost there, and TCP cannot reassemble across them.
   local function cut(total)
      return lose(offset, "frame cut short", e.truncated, string.format(
         "the capture holds %d of this frame's %s bytes", captured, total or "?"))
   end
   if captured < math.min(reported, enc.frame_prefix) then return cut(nil) end
   if reported < enc.frame_prefix then return -(enc.frame_prefix - reported) end
   local total = enc.frame_length(tvb, offset)
   local bad = enc.check_length(total)
   if bad then
      return lose(offset, "bad frame length", e.framing,
         bad .. ": the rest of this direction cannot be framed")
   end
   if captured < math.min(reported, total) then return cut(total) end
   if reported < total then return -(total - reported) end
   dissect_message(tvb, pinfo, tree, offset, total, conn, enc)
   return total
end

function proto.dissector(tvb, pinfo, tree)
   pinfo.cols.protocol = "Hostwatch"
   local conn, dir = connection_of(pinfo, true)
   if not pinfo.visited then dir.pending = nil end
   local offset = 0
   local reported = tvb:reported_len()
   while offset < reported do
      local ok, used = pcall(dissect_pdu, tvb, pinfo, tree, offset, conn, dir)
      if not ok then
         local item = tree:add(proto, tvb(offset, math.max(0, tvb:len() - offset)), "Hostwatch")
         item:add_proto_expert_info(e.fault, "the dissector failed here: " .. tostring(used))
         return reported
      end
      if used < 0 then
         -- The frame goes on in later segments, which TCP reassembles and hands back.
         if not pinfo.visited then
            dir.pending = { have = reported - offset, need = reported - offset - used }
         end
         pinfo.desegment_offset = offset
         pinfo.desegment_len = -used
         return reported
      end
      offset = offset + used
   end
   return offset
end

-- A connection that ends in the middle of a frame: TCP holds the frame's start for a
-- reassembly that never comes, so the dissector is not called for it again. This
-- postdissector sees the FIN (or RST) of that direction and shows the error there.
local stream_end = Proto("hostwatch_end", "Hostwatch stream end")
local tcp_fin = Field.new("tcp.flags.fin")
local tcp_reset = Field.new("tcp.flags.reset")

function stream_end.dissector(_, pinfo, tree)
   local _, dir = connection_of(pinfo, false)
   if not dir or not dir.pending then return end
   -- The FIN or RST is the direction's last packet, so the frame still pending once the
   -- first pass is done is the one it cut.
   local fin, reset = tcp_fin(), tcp_reset()
   if not dir.closed_in_frame and ((fin and fin.value) or (reset and reset.value)) then
      dir.closed_in_frame = pinfo.number
   end
   if dir.closed_in_frame == pinfo.number then
      local item = tree:add(proto, "Hostwatch: the connection closed in the middle of a frame")
      item:add_proto_expert_info(e.truncated, string.format(
         "the connection closed in the middle of a frame: %d of its %d bytes came",
         dir.pending.have, dir.pending.need))
   end
end
register_postdissector(stream_end)

-- ---- registration

local tcp_port_table = DissectorTable.get("tcp.port")
local registered_port = 0

local function register_port()
   if registered_port ~= 0 then tcp_port_table:remove(registered_port, proto) end
   registered_port = proto.prefs.tcp_port
   if registered_port ~= 0 then tcp_port_table:add(registered_port, proto) end
end

proto.prefs_changed = register_port
register_port()
tcp_port_table:add_for_decode_as(proto)

-- A connection on any port whose first bytes are the preamble's magic.
proto:register_heuristic("tcp", function(tvb, pinfo, tree)
   if tvb:len() < 4 then return false end
   for i = 1, 4 do
      if tvb(i - 1, 1):uint() ~= preamble_magic[i] then return false end
   end
   pinfo.conversation = proto
   proto.dissector(tvb, pinfo, tree)
   return true
end)
