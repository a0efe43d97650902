#pragma once
// Where a coded error of the logic becomes the text the operator reads: the pages and controllers call
// this, the logic never does.
#include "shell/Result.h"

#include <QString>

namespace qor {

// The error worded in the active language of the program's dictionary: its code's text formatted with
// its values (a nested error worded first), or, for a joined error, its parts one after another. A code
// without values is its dictionary text as it stands.
QString ErrorText(const TError& error);

} // namespace qor
