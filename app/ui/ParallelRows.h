#pragma once
// Passes over the rows of large pictures on every core: the rows are cut into one band per thread,
// each band handled by its own thread (the calling thread takes the first). Small pictures, or a
// machine with one core, run on the calling thread alone.
#include <QtGlobal>

#include <functional>

namespace qor {

// Calls fn(firstRow, endRow) for bands covering [0, rows); `rowBytes` (the bytes one row touches, more
// for passes that do more than copy) tells how many threads pay off. Returns when every band is done.
void ForEachRowBand(int rows, qint64 rowBytes, const std::function<void(int first, int end)>& fn);

} // namespace qor
