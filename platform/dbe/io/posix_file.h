// The host's file system (POSIX) with its options spelled out; defaultFileSystem() is one of
// these with the default options.
//
// mapExclusiveReads: Files opened in ShareMode::kExclusive read through a read-only mapping of
// the file instead of one pread per call (see posix_file.cpp). Off, every read is a pread; tests
// and benchmarks turn it off to exercise or measure that path.
//
// Thread safety: as FileSystem (the file system is thread-safe, each File one thread at a time).
#pragma once

#include <memory>

#include "file.h"

namespace dbe {

struct PosixFileOptions {
  bool mapExclusiveReads = true;
};

std::unique_ptr<FileSystem> newPosixFileSystem(PosixFileOptions options);

}  // namespace dbe
