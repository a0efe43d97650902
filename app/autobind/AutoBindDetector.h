#pragma once
// The hole detector the automatic registration uses: the neural detector when its model is loaded,
// otherwise the circle search with the operator's blur and threshold and a radius band around the
// size the artwork gives the hole.
#include "camera/HoleSearch.h"
#include "camera/VisionRules.h"

#include <QImage>
#include <QPointF>

namespace qor {

// The radius band the circle search gets for a hole of about `radius` pixels.
THoughParams AutoBindHoughParams(const TCVParams& p, double radius);

// The hole nearest the frame centre (frame pixels, origin top left). `neural`: the detector's model is
// loaded, so it is used with the profile's confidence threshold.
bool FindAutoBindHole(const TOcelleApi& api, bool neural, const TCVParams& p, const QImage& frame,
                      double radius, QPointF& hole);

} // namespace qor
