#pragma once
// Why a layered picture of a project was refused, in the operator's language ("слой 1: файл обрезан").
#include "ui/LayeredImageFile.h"

#include <QString>

namespace qor {

QString LayeredImageReasonText(const TLayeredImageReason& reason);

} // namespace qor
