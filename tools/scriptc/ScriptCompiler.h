#pragma once
// The script compiler: readable script text to the game's compiled script files and their tables,
// and those files back to text (the disassembly is itself valid source that compiles to the same
// bytes).
//
// Source text, one statement per line, '#' starts a comment:
//
//   category story|ai|timelines      the category the following scripts belong to (story first)
//   script NAME                      a script; NAME is a word of letters, digits, '_', '.', '-'
//       COMMAND field=value ...      a command of the vocabulary; fields left out are 0 or empty
//   end                              or a "quoted" name of any bytes
//   startup REF...                   story scripts started by a new game
//   unlocked REF...                  story scripts started when a saved game continues
//   chapterstart REF...              the chapter-start scripts
//   interrupt INT...                 one interrupt condition (its values; none is allowed)
//   prop "NODE" "MODEL" "HELDNODE"   one prop
//   dialogsound INT...               values of the dialogue sound table
//   cinematic SCENE FRAME REF ...    the trigger table of a cinematic scene ("SCENE.cinematicScripts.gmap"):
//                                    pairs of a frame number (from 1, 30 a second) and the story
//                                    script it starts; not part of the disassembly
//   mission NAME field=value ...     a record of the mission table ("Missions.gmap"), in order;
//                                    $NAME stands for its index wherever an integer is expected
//   level field=value ...            a player level of the reputation table
//                                    ("ReputationLevels.array"), in order: threshold, slots,
//                                    items1, items2, items3 (arrays), reveal (an array of texts)
//   startlevel field=value ...       a new game's start ("Level.gmap", only written with it): level,
//                                    cash, revealA, revealB (texts), skills (an array)
//   encounter field=value ...        a random encounter ("RandomEncounters.gmap", only written
//                                    with one; the compiler ends it with the record of script -1
//                                    the game expects): civilians, parked, vehicles (the population
//                                    it reserves), spot and marker (metatype indices of its parent
//                                    marker and of its markers), script (@NAME)
//
// Values: integers in decimal or 0x hexadecimal, with a sign (4-byte fields take -2147483648 to
// 4294967295, bytes 0 to 255); floats in decimal (or 0x followed by the raw bits); texts in double
// quotes with \\ \" \n \r \t \0 \xHH escapes and any other byte as it stands; arrays as
// [v, v, ...]. Where an integer is expected, @NAME stands for the index of the script of that
// name in the category being compiled (in startup, unlocked and chapterstart: a story script).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace scriptc {

// The compiled files by name ("allscripts_pyarray.bin", "ScriptNames.pyarray", ...).
using CompiledFiles = std::map<std::string, std::vector<uint8_t>>;

// The file names the compiler writes, in the order it writes them.
const std::vector<std::string>& OutputFileNames();

// Compiles the text. False with "SOURCE:LINE: message" in *error, and nothing in out, on the
// first error.
bool Compile(const std::string& text, const std::string& sourceName, CompiledFiles& out, std::string* error);

// Writes every compiled file into the folder (which must exist). False, naming the file, when one
// cannot be written; the folder's files of an earlier compile then stay as they were.
bool WriteFiles(const CompiledFiles& files, const std::string& folder, std::string* error);
// Reads the files a compile writes from the folder; a missing one is left out.
bool ReadFiles(const std::string& folder, CompiledFiles& files, std::string* error);

// The compiled files as source text in the compiler's own layout: every command with all its
// fields, script references as numbers, story scripts under their names (or storyN when the name
// table has none), AI scripts as aiN and timelines as timelineN. False, naming the file and the
// offset, for a file that is cut short, holds an unknown command id, or a count or length that
// does not fit the bytes left.
bool Disassemble(const CompiledFiles& files, std::string& text, std::string* error);

} // namespace scriptc
