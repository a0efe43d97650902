/*
 * Edits a vector of layers together with one current index, and adjusts the index whenever layers
 * are inserted, removed or reordered. Add goes through Insert, and Flatten builds on Merged, which
 * hands the whole stack to MergeLayers.
 */
#include "ui/LayerStack.h"

#include "ui/LayerMerge.h"

TLayerStack::TLayerStack() {
    FLayers.emplace_back();
}

void TLayerStack::SetCurrent(int index) {
    if (IsValidIndex(index))
        FCurrent = index;
}

int TLayerStack::Add(const TImageLayer& layer) {
    return Insert(Count(), layer);
}

int TLayerStack::Insert(int index, const TImageLayer& layer) {
    index = qBound(0, index, Count());
    FLayers.insert(FLayers.begin() + index, layer);
    FCurrent = index;
    return index;
}

bool TLayerStack::Remove(int index) {
    if (!IsValidIndex(index) || Count() <= 1)
        return false;
    FLayers.erase(FLayers.begin() + index);
    // With current 3, removing layer 1 gives current 2, still the same layer. Removing the current
    // layer keeps the number, so its upper neighbour takes over; for the top layer the clamp steps
    // down by one.
    if (index < FCurrent)
        --FCurrent;
    FCurrent = qBound(0, FCurrent, Count() - 1);
    return true;
}

bool TLayerStack::Move(int from, int to) {
    if (!IsValidIndex(from) || !IsValidIndex(to))
        return false;
    if (from == to)
        return true;
    TImageLayer moved = std::move(FLayers[static_cast<size_t>(from)]);
    FLayers.erase(FLayers.begin() + from);
    // The target index counts in the finished order: after the erase, the old Count() - 1 is
    // end(), so the top can be reached.
    FLayers.insert(FLayers.begin() + to, std::move(moved));
    // With current 2, moving 1 to 3 makes it 1, and moving 3 to 1 makes it 3.
    if (FCurrent == from)
        FCurrent = to;
    else if (from < FCurrent && to >= FCurrent)
        --FCurrent;
    else if (from > FCurrent && to <= FCurrent)
        ++FCurrent;
    return true;
}

void TLayerStack::Clear() {
    FLayers.clear();
    FLayers.emplace_back();
    FCurrent = 0;
}

void TLayerStack::RemoveAllButBase() {
    FLayers.resize(1);
    FCurrent = 0;
}

void TLayerStack::DeselectAll() {
    for (auto& layer : FLayers)
        layer.Selected = false;
}

QList<int> TLayerStack::SelectedIndices() const {
    QList<int> result;
    for (int i = 0; i < Count(); ++i)
        if (Layer(i).Selected)
            result.append(i);
    return result;
}

int TLayerStack::LayerAt(QPoint canvasPoint) const {
    for (int i = Count() - 1; i >= 0; --i) {
        const TImageLayer& layer = Layer(i);
        if (layer.Visible && !layer.Bitmap.isNull() && layer.Rect().contains(canvasPoint))
            return i;
    }
    return -1;
}

QImage TLayerStack::Merged() const {
    return MergeLayers(*this);
}

bool TLayerStack::Flatten() {
    const QImage merged = Merged();
    if (merged.isNull())
        return false;
    const TImageLayer& base = Layer(0);
    TImageLayer flat(merged, base.PosX, base.PosY);
    flat.Name = base.Name;
    // base refers into FLayers, so its position and name must be copied before this.
    FLayers.clear();
    FLayers.push_back(std::move(flat));
    FCurrent = 0;
    return true;
}
