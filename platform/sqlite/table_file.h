#pragma once

#include <cstdint>
#include <string>

#include "platform/controls/bookmark_list.h"
#include "platform/data/data_set.h"
#include "platform/data/mem_table.h"

// A table file: a data set's field definitions and records, and optionally a grid's selection,
// kept in a SQLite database that outlives the process and that any SQLite reader can open (the
// format: docs/table-file.md).
//
// A save is atomic and durable: the file is written whole beside its path, synced, renamed over
// the path and the directory synced, so that at every instant the path holds the old file or
// the complete new one, whatever fails or crashes. A load is all or nothing: the table and the
// selection change only once the whole file has been read and every value accepted.
//
// No SQL is ever built from a name or a value: field names are quoted as identifiers, values
// bound.

namespace platform {

// The format's number (the file's application_id) and the version this layer writes and reads
// (its user_version).
inline constexpr int kTableFileFormat = 0x53505446;  // "SPTF"
inline constexpr int kTableFileVersion = 1;

// Writes `table`'s field definitions and every record, in record order whatever its view (an
// edit in progress is not saved), and the records of `selection` if given (those its view hides
// too), to the file at `path`, which it creates or replaces. A file it replaces keeps its
// permission bits; a new one gets those of any program's new file (0666 less the umask). Where
// `path` is a symbolic link, the save replaces the file the link points to (following a chain of
// links) and leaves the link, as editors do; the file written first lies beside that file. The file
// is first written to `path` + "-saving", which the save holds locked while it runs: a second save
// of the same path meanwhile, from any process, refuses; one left there by a crash is taken over.
// Raises EDatabaseError with the system's reason, leaving the file at `path` as it was and no file
// of the save's behind, when the table is closed, the selection is not of a grid linked to `table`,
// another save of `path` is under way, or anything fails (no space, an I/O error, a size limit,
// a directory that cannot be written). Once the new
// file has been renamed over `path`, only syncing the directory can fail: the error then says
// that the new file is in place but may not survive a power loss.
void SaveToFile(const TDataSet& table, const std::string& path,
                const TBookmarkList* selection = nullptr);

// Reads the file at `path` into `table`. A closed table takes the file's field definitions and
// opens; an open one must have the file's fields (names, types and sizes, in order), so that
// the fields its callers hold stay its own. Either way the table's records become the file's,
// in their order, in place of all it had, as one change (TMemTable::ReplaceRecords); and, given
// `selection`, of a grid linked to the table, the file's selected records become its selection
// (those the view hides too, kept as TBookmarkList::SelectOrders keeps them), the records' leaving
// and coming one change of it, which the grid hears once (reasons scRecordsDeleted and
// scSelection). An edit in progress goes with the records it edits. Everything that can fail is
// made ready before anything takes effect, so that running out of memory too changes nothing.
// Texts come back through the fields' conversion, so a text a field's
// characters cannot hold is refused as an append refuses it. Raises EDatabaseError, leaving the
// table and the selection exactly as they were, for a file that is missing, not a table file, of
// another version, damaged or truncated, or that holds a value its field refuses (an integer
// outside 32 bits, a text too long, a value of another type, null in a required field), naming the
// row and column at fault; for an open table whose fields differ, or a selection of another data
// set; and as TMemTable::ReplaceRecords raises.
void LoadFromFile(TMemTable& table, const std::string& path, TBookmarkList* selection = nullptr);

// As LoadFromFile, but reads only the file's first `first_records` records (all, when it has no
// more), and of its selection only those among them: how a program shows a large file's
// beginning at once while it loads the whole. Raises as LoadFromFile does, for what it reads,
// and EDatabaseError for a negative count.
void LoadFromFile(TMemTable& table, const std::string& path, TBookmarkList* selection,
                  std::int64_t first_records);

}  // namespace platform
