# Writes the dissector's table of types: what `hostwatch types --json` says the loaded libraries
# describe (each type's kind, base, constructor arguments and attributes by id), as a Lua file
# that hostwatch.lua loads. Made at build time from the library just built, so the names the
# dissector shows are those of the attributes that library streams.
#
#   cmake -DHOSTWATCH=path/to/hostwatch -DOUTPUT=hostwatch_types.lua -P TypesTable.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${HOSTWATCH} types --json
                OUTPUT_VARIABLE json ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
   message(FATAL_ERROR "${HOSTWATCH} types --json failed (${status}): ${err}")
endif()

# A Lua string literal of `text`.
function(lua_string out text)
   string(REPLACE "\\" "\\\\" text "${text}")
   string(REPLACE "\"" "\\\"" text "${text}")
   string(REPLACE "\n" "\\n" text "${text}")
   set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# A member that may be null, as a Lua string literal or nil.
function(lua_member out object member)
   string(JSON kind TYPE "${object}" ${member})
   if(kind STREQUAL "NULL")
      set(${out} "nil" PARENT_SCOPE)
   else()
      string(JSON value GET "${object}" ${member})
      lua_string(quoted "${value}")
      set(${out} "${quoted}" PARENT_SCOPE)
   endif()
endfunction()

# Each element of `array` (a member of `object`), as its JSON text, in ${out}_0, ${out}_1, ...
# and the count in ${out}_count; taken apart once, so that reading each costs only its own size.
macro(json_elements out object array)
   string(JSON ${out}_count LENGTH "${object}" ${array})
   if(${out}_count GREATER 0)
      math(EXPR ${out}_last "${${out}_count} - 1")
      foreach(i RANGE ${${out}_last})
         string(JSON ${out}_${i} GET "${object}" ${array} ${i})
      endforeach()
   endif()
endmacro()

set(lua "-- The types the status library describes, from `hostwatch types --json`; made by\n")
string(APPEND lua "-- TypesTable.cmake when the library is built. Do not edit: build again.\n")
string(APPEND lua "return {\n")
json_elements(type "${json}" types)
math(EXPR type_last "${type_count} - 1")
foreach(t RANGE ${type_last})
   set(object "${type_${t}}")
   lua_member(full_name "${object}" fullName)
   lua_member(kind "${object}" kind)
   lua_member(base "${object}" base)
   string(APPEND lua "   [${full_name}] = {\n      kind = ${kind},\n      base = ${base},\n")
   string(APPEND lua "      constructorArgs = {\n")
   json_elements(arg "${object}" constructorArgs)
   if(arg_count GREATER 0)
      foreach(a RANGE ${arg_last})
         lua_member(name "${arg_${a}}" name)
         lua_member(arg_type "${arg_${a}}" type)
         string(APPEND lua "         {name = ${name}, type = ${arg_type}},\n")
      endforeach()
   endif()
   string(APPEND lua "      },\n      attributes = {\n")
   json_elements(attr "${object}" attributes)
   if(attr_count GREATER 0)
      foreach(a RANGE ${attr_last})
         set(attribute "${attr_${a}}")
         string(JSON id GET "${attribute}" id)
         lua_member(name "${attribute}" name)
         lua_member(attr_type "${attribute}" type)
         lua_member(key_type "${attribute}" keyType)
         string(APPEND lua "         {id = ${id}, name = ${name}, type = ${attr_type}, keyType = ${key_type}},\n")
      endforeach()
   endif()
   string(APPEND lua "      },\n   },\n")
endforeach()
string(APPEND lua "}\n")

# Written only when it changed, so that what depends on it is not made again for nothing.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${lua}" @ONLY)
