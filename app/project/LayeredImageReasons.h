#pragma once
// Why a layered picture of a project was refused, coded for the operator's language ("слой 1: файл
// обрезан").
#include "shell/Result.h"
#include "ui/LayeredImageFile.h"

namespace qor {

TError LayeredImageReasonError(const TLayeredImageReason& reason);

} // namespace qor
