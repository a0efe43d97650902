"""The hole detector's network, its input preparation and its decoding, shared by training and
evaluation. The C++ engine in libs/ocelle repeats the preparation and the decoding; keep both alike.

Input: the frame (top-down BGR) scaled by s = min(320 / W, 192 / H), placed at the top left of a
320 x 192 canvas whose rest repeats the last row and column, values / 255, NCHW.
Output: 1 x 4 x 24 x 40 at a stride of 8 input pixels: channel 0 the centre heat-map logit, 1 and 2
the centre's offset inside its cell (0..1, in cells), 3 the hole diameter as log(input pixels).
"""
import math

import cv2
import numpy as np
import torch
from torch import nn

INPUT_W, INPUT_H, STRIDE = 320, 192, 8
GRID_W, GRID_H = INPUT_W // STRIDE, INPUT_H // STRIDE
BOX_SCALE = 1.15  # label boxes are the circle's square enlarged by 15 %


def prepare(frame_bgr):
    """Frame -> (1 x 3 x H x W float32 array, scale)."""
    h, w = frame_bgr.shape[:2]
    s = min(INPUT_W / w, INPUT_H / h)
    sw, sh = max(1, round(w * s)), max(1, round(h * s))
    small = cv2.resize(frame_bgr, (sw, sh), interpolation=cv2.INTER_AREA)
    canvas = cv2.copyMakeBorder(small, 0, INPUT_H - sh, 0, INPUT_W - sw, cv2.BORDER_REPLICATE)
    blob = canvas.astype(np.float32).transpose(2, 0, 1)[None] / 255.0
    return blob, s


def block(cin, cout, stride=1, dilation=1):
    return nn.Sequential(
        nn.Conv2d(cin, cout, 3, stride=stride, padding=dilation, dilation=dilation, bias=False),
        nn.BatchNorm2d(cout), nn.ReLU(inplace=True))


class HoleNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.body = nn.Sequential(
            block(3, 12, 2),
            block(12, 16, 2), block(16, 16),
            block(16, 32, 2), block(32, 32),
            block(32, 32, dilation=2), block(32, 32, dilation=4),
            block(32, 32, dilation=8), block(32, 32, dilation=16),
            block(32, 32))
        self.head = nn.Conv2d(32, 4, 1)
        nn.init.constant_(self.head.bias, 0.0)
        with torch.no_grad():
            self.head.bias[0] = -4.0  # a rare positive at the start keeps the focal loss calm

    def forward(self, x):
        return self.head(self.body(x))


def decode(out, scale, threshold, max_count=64):
    """Network output (4 x GH x GW array) -> [(x, y, diameter, conf)] in frame pixels (top-down),
    best first: local maxima of the heat-map at or above threshold."""
    heat = 1.0 / (1.0 + np.exp(-out[0]))
    peaks = heat == cv2.dilate(heat, np.ones((3, 3), np.uint8))
    found = []
    for gy, gx in zip(*np.nonzero(peaks & (heat >= threshold))):
        x = (gx + out[1, gy, gx]) * STRIDE / scale
        y = (gy + out[2, gy, gx]) * STRIDE / scale
        d = math.exp(float(out[3, gy, gx])) / scale
        found.append((float(x), float(y), d, float(heat[gy, gx])))
    found.sort(key=lambda f: -f[3])
    return found[:max_count]


def match(found, truth, ratio=0.5):
    """Greedy matching of detections to true holes (x, y, diameter): a detection matches an unmatched
    hole whose centre lies within ratio x its diameter (at least 4 px). Returns (matched pairs of
    centre errors, false detections, missed holes)."""
    used = [False] * len(truth)
    errors, false = [], 0
    for x, y, _, _ in found:
        best, best_d = -1, None
        for i, (tx, ty, td) in enumerate(truth):
            d = math.hypot(x - tx, y - ty)
            if not used[i] and d <= max(4.0, ratio * td) and (best_d is None or d < best_d):
                best, best_d = i, d
        if best < 0:
            false += 1
        else:
            used[best] = True
            errors.append(best_d)
    return errors, false, used.count(False)
