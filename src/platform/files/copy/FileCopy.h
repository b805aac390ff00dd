#pragma once

#include <sys/stat.h>

#include <functional>

#include "platform/files/FileDescriptor.h"
#include "platform/files/copy/CopyAhead.h"
#include "platform/files/copy/CopyAttributes.h"
#include "platform/files/copy/CopyDurability.h"
#include "platform/files/copy/CopyProgress.h"
#include "platform/files/copy/CopyPurpose.h"

namespace platform {

// A copy's file and its source, still open once the copy is done: a caller that commits a
// file system later asks it again through them.
struct KeptFiles {
  FileDescriptor copy;
  FileDescriptor source;
  // Whether the copy was only written out and named, its commit left to the caller.
  bool leftToTheCommit = false;
};

struct CopyOptions {
  CopyPurpose purpose = CopyPurpose::Copy;
  // Hears each step that makes the copy last, where given.
  CopySteps* steps = nullptr;
  // The destination's file system, where the caller has looked it up already.
  const DestinationFileSystem* destination = nullptr;
  // Hears what the copy could not keep of its source, where given.
  CopyNotice notice = {};
  // The caller commits the destination's file system itself before it reports anything done,
  // the source's too after a move. Where the destination's journal orders its changes (and a
  // move's source lies on that very file system), the copy is then only written out, waited
  // for and named: the journal never records its name before its data, nor the deletion of
  // its source before its name.
  bool commitLater = false;
  // Where given, receives the copy's and the source's open files.
  KeptFiles* kept = nullptr;
  // Where the copy is left to the journal (above), runs once its data is on its way to the
  // disk, before the copy waits for it: work of the caller's that overlaps the wait. It must
  // leave nothing that can be seen, and not fail.
  std::function<void()> whileWrittenOut = {};
  // The first half of this very copy, begun ahead of its turn (CopyAhead.h); the copy takes it
  // over where it still holds, and otherwise begins afresh.
  BegunCopy* begunAhead = nullptr;
};

// Copies one regular file, each name taken in its open directory, so that the destination
// name either keeps what it held or holds the whole new copy, flushed to the disk, with what
// the copy keeps of its source (CopyAttributes.h). A file with other content that the copy
// replaces goes to the user's trash first (ReplacedFile.h). Fails, writing nothing, when both names
// are one file, when the source is no regular file, and when it changes while it is copied;
// a failed copy leaves nothing, except when the last flushes fail: the copy then stands in
// place but is not known to be on the disk, and the copy fails all the same. A flush's word
// alone is not taken: once it has returned, the file is asked once more in a way that a file
// system shut down meanwhile refuses.
//
// A copy follows a symbolic link to the file it names. A copy for a move keeps the owner
// where it may, and a symbolic link stays a link: a new one with the same target text.
// Returns the status of the source as it stood before the copy opened it: for a move, of its
// entry itself, link or file.
struct stat copyFileAt(int sourceDirectory, const char* sourceName, int destinationDirectory,
                       const char* destinationName, const CopyOptions& options = {},
                       CopyProgress* progress = nullptr);

// Flushes the open directory's entries to the disk; fails where the flush fails.
void flushDirectory(int directory, const CopyOptions& options = {});

}  // namespace platform
