#pragma once
// The memory check of a batch entry: the whole work of the entry (opening,
// resizing, encoding, scoring) must fit the decode budget's memory, checked
// before that work starts: from the file's header before it is decoded, and
// again from the loaded image before any task runs.

#include <string>

#include "batch/batch_runner.h"

namespace pimo::engine {
class Engine;
}  // namespace pimo::engine

namespace pimo::batch {

/// Why the entry of `sourcePath` cannot be done within the memory budget, as
/// far as the size its header declares tells, with the format to write the
/// cheapest one the job allows; empty when it fits or the header tells
/// nothing (the check after loading still comes).
std::string MemoryRefusalBeforeLoading(const BatchJob& job, const std::string& sourcePath);

/// Why the rest of the entry's work on the image `engine` has loaded (its
/// tasks with the job's options, then the encode in the format chosen) does
/// not fit the memory budget; empty when it does.
std::string MemoryRefusalForLoadedSource(const BatchJob& job, const engine::Engine& engine);

}  // namespace pimo::batch
