// File-system access behind one small interface.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kelvor::fs {

// The system's message for errno code, trailing white space removed, then
// " (os error N)".
std::string os_error(int code);

// A text with a NUL byte cannot reach the system whole: the call would see it
// cut at the NUL. Every path, program, argument and folder handed to the
// system is checked with this first and refused with nul_error.
bool holds_nul(std::string_view text);
// "text holds a NUL character (os error 22)".
std::string nul_error();

// The file system reports metadata for the path, following links; any failure
// (a path holding a NUL too) counts as absent.
bool exists(std::string_view path);

// The size in bytes of the regular file the path names, following links.
std::expected<std::uint64_t, std::string> file_size(std::string_view path);

// Writes every byte to the open descriptor, retrying short writes and
// interrupts; false when a write fails.
bool write_all(int fd, std::string_view bytes);

// Whole file as bytes; the error is os_error's text. Like every call below,
// a path holding a NUL fails with nul_error and touches nothing.
std::expected<std::string, std::string> read_file(std::string_view path);

// Creates or truncates, writes all bytes and flushes them to the disk, and
// the folder too when the file is new, so that a crash after the answer keeps
// it. When a write, a flush or the close fails, the file is removed: no part
// of the bytes is left to pass for the whole (what it held before is gone
// either way). A link at the path is followed, as the open follows it.
std::expected<void, std::string> write_file(std::string_view path, std::string_view bytes);

// Writes to a temporary file beside the target, flushes it, renames it over
// the target and flushes the folder, so that a crash after the answer keeps
// the new text and a failure before the rename leaves the target as it was
// and no temporary file. A folder flush that fails with an I/O error fails
// the save after the rename: a file saved over shows the new text, which a
// crash may undo, and a new file is removed; a file system that cannot
// flush a folder at all is no error. Any name the folder can hold saves (the
// temporary name is short). A new file gets 0666 less the umask; a file
// saved over keeps its mode, owner and group. A link at the target (a chain
// of them, or one that names no file yet) is kept: the file it ends in is
// the one replaced, a loop of links fails with the system's ELOOP.
//
// A file the saver may not write is refused with the system's error and left
// as it is. A file is written in place instead (truncated, written, flushed:
// a failure then leaves it empty) where it has more than one name, where its
// owner cannot be given to a new file (a saver other than root over another's
// file, or of a group the saver is not in), and where the folder takes no new
// file (one the saver may not write).
std::expected<void, std::string> write_file_replacing(std::string_view path,
                                                      std::string_view bytes);

// Creates the folder and every missing folder above it, each flushed into
// its parent, so that what is saved in it lasts.
std::expected<void, std::string> create_folders(std::string_view path);

}  // namespace kelvor::fs
