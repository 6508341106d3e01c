// jsonfloor.h - the contract floor of "zpb json": its document made from one load of the page,
// with nothing of our own layers in between.
//
// The document's bytes are the contract. Nothing in them needs the data model: every object
// the translator makes is a record of the page's first set put in place by a few rules (a PATH
// property of owner 0 names an instance at its component's position, the first qualifying
// COMMENT_BODY property names the page border, a property finds its owner by position or by a
// wire's two ends, within a kind the reader's order), and the translator adds nothing a
// record does not hold but the page's name and folder from the path and the box of a note.
// This is that, written plainly: the reading module's load with its observer (for the
// records' offsets), flat arrays over the chains, one open-addressing table per lookup, and the
// pretty text written straight into one buffer from literals and digits, handed to the file in
// large blocks with write(2).
//
// It covers what an ordinary page holds: pages with second-set records, report warnings other
// than the untranslated dots, messages of the translator, or several instances of one name are
// not its subject (the benchmark compares its bytes with the tool's before it measures, and
// refuses a page where they differ).
#ifndef ZPB_BENCH_JSONFLOOR_H
#define ZPB_BENCH_JSONFLOOR_H

#include <cstddef>
#include <string>

namespace zpbbench {

// Writes the pretty document of "zpb json PATH" to the file out (created or emptied). Returns
// its size in bytes. Throws std::runtime_error when the page does not load or out cannot be
// written.
std::size_t jsonFloorStage(const std::string& path, const std::string& out);

}  // namespace zpbbench

#endif  // ZPB_BENCH_JSONFLOOR_H
