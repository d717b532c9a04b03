// zorid3tag.hpp: the C++ layer over the C interface of zorid3tag.
//
// It gives C++ callers owned tags that release themselves, frames in file
// order, typed access to their fields, text decoded to UTF-8 by the rules
// of zorid3/text.hpp, the complete frame reader, the properties and the
// audio.  These headers hold the interface; the definitions are in the
// layer's library, libzorid3cxx (layer/src/), which a program links beside
// libzorid3tag: the CMake target zorid3tag::zorid3cxx, or
// `pkg-config --cflags --libs zorid3cxx`.  The headers compile as C++17 and
// C++20, with or without exceptions and RTTI; the layer throws nothing itself
// (allocation failure is left to the standard library: with -fno-exceptions
// it ends the process) and keeps no global or static mutable state.  Errors
// are std::error_code values in std::generic_category(): the negated result
// of the C call.
//
// The layer's headers by concern, each of which may be included on its own:
//   zorid3/bytes.hpp    byte views, frame identifiers, frame filters
//   zorid3/text.hpp     text decoded to UTF-8 (the text rules are written there)
//   zorid3/records.hpp  the library's records: tags, frames, pictures, results
//   zorid3/file.hpp     reading the tags of a file (within a memory cap, every tag of a row)
//   zorid3/tables.hpp   the format as data, shared with the library (identifiers, flags, layouts)
//   zorid3/id3v1.hpp    the ID3v1 block, its genre named from the table of 192
//   zorid3/findings.hpp what a reader met and how it dealt with it
//   zorid3/reader.hpp   the complete frame reader: every frame, every encoding undone
//   zorid3/kinds.hpp    frame kinds as data, and the one routine that decodes them
//   zorid3/describe.hpp a decoded frame as named values, for the JSON and Python writers
//   zorid3/mpeg.hpp     MPEG audio frame headers, and the Xing, Info, LAME and VBRI headers
//   zorid3/audio.hpp    where a file's audio lies, its length, bitrate and format
//   zorid3/properties.hpp  a file's tags as keys and values (TITLE, TRACKNUMBER, ...), with typed accessors
// and, not included here:
//   zorid3/zlib.hpp     an inflate function over zlib for the frame reader's compressed frames, in the
//                       library when it is built with zlib (ZORID3_HAVE_ZLIB is then 1)
#ifndef ZORID3TAG_HPP
#define ZORID3TAG_HPP

#include "zorid3tag.h"
#include "zorid3tag_version.h"

#include "zorid3/bytes.hpp"
#include "zorid3/text.hpp"
#include "zorid3/records.hpp"
#include "zorid3/file.hpp"
#include "zorid3/tables.hpp"
#include "zorid3/id3v1.hpp"
#include "zorid3/findings.hpp"
#include "zorid3/reader.hpp"
#include "zorid3/kinds.hpp"
#include "zorid3/mpeg.hpp"
#include "zorid3/audio.hpp"
#include "zorid3/properties.hpp"
#include "zorid3/describe.hpp"

#endif  // ZORID3TAG_HPP
