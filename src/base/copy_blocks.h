#pragma once

#include <QIODevice>
#include <QString>

#include "base/work_progress.h"

namespace ostinel {

// Copies what is left of `in` into `out` a block at a time, so a file of any size costs one
// block of memory; `progress` hears how far it is (against `in`'s size) and stops it with
// WorkCancelled. Throws std::runtime_error "Cannot read <inName>: ..." or "Cannot write
// <outName>: ...".
void copyBlocks(QIODevice& in, const QString& inName, QIODevice& out, const QString& outName,
                WorkProgress* progress = nullptr);

}  // namespace ostinel
