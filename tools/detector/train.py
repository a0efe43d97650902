#!/usr/bin/python3
"""Trains the hole detector on labelled camera frames and exports it as ONNX for Ocelle_x32.

Frames: dataset folders of .jpg + .txt pairs (the emulator's --write-dataset output or the program's
ImageDataSet folder) and upload archives (*_partN.zip) holding such pairs; the label lines are
"class cx cy w h", normalised, the box 1.15 x the hole's diameter.

    /usr/bin/python3 tools/detector/train.py --train DIR_OR_ZIP [...] --held-out DIR \
        --out ZavAdezuvid/ZavAdezuvid_v1.onnx [--steps 3000] [--seed 1]

Seeded and run on the CPU with 4 threads: the same frames, seed and steps give the same model.
--max-minutes stops early (and says so) to bound the time on a shared machine.
"""
import argparse
import math
import os
import random
import sys
import time
import zipfile

import cv2
import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import holenet  # noqa: E402


def parse_labels(text, w, h):
    holes = []
    for line in text.splitlines():
        parts = line.strip().split(' ')
        if len(parts) < 5:
            continue
        try:
            cx, cy, bw = float(parts[1]), float(parts[2]), float(parts[3])
        except ValueError:
            continue
        if all(map(math.isfinite, (cx, cy, bw))) and bw > 0:
            holes.append((cx * w, cy * h, bw * w / holenet.BOX_SCALE))
    return holes


def frames_in(source):
    """Yields (name, jpeg bytes, label text) of every pair in a folder or archive."""
    if os.path.isdir(source):
        for name in sorted(os.listdir(source)):
            if name.lower().endswith('.jpg'):
                base = os.path.join(source, name[:-4])
                if os.path.exists(base + '.txt'):
                    with open(base + '.jpg', 'rb') as j, open(base + '.txt', encoding='utf-8', errors='replace') as t:
                        yield base, j.read(), t.read()
    elif zipfile.is_zipfile(source):
        with zipfile.ZipFile(source) as z:
            names = set(z.namelist())
            for name in sorted(names):
                if name.lower().endswith('.jpg') and name[:-4] + '.txt' in names:
                    yield source + ':' + name, z.read(name), z.read(name[:-4] + '.txt').decode('utf-8', 'replace')
    else:
        raise SystemExit(f'train: {source} is neither a dataset folder nor a ZIP archive')


def load(sources):
    """-> list of (prepared uint8 canvas 3 x H x W, holes in frame pixels, scale)."""
    out = []
    for source in sources:
        for name, jpeg, labels in frames_in(source):
            frame = cv2.imdecode(np.frombuffer(jpeg, np.uint8), cv2.IMREAD_COLOR)
            if frame is None:
                print(f'train: skipping unreadable {name}', file=sys.stderr)
                continue
            h, w = frame.shape[:2]
            blob, s = holenet.prepare(frame)
            canvas = np.ascontiguousarray(np.clip(blob[0] * 255.0 + 0.5, 0, 255).astype(np.uint8))  # C x H x W
            out.append((canvas, parse_labels(labels, w, h), s))
    return out


def targets(holes, s):
    heat = np.zeros((holenet.GRID_H, holenet.GRID_W), np.float32)
    reg = np.zeros((3, holenet.GRID_H, holenet.GRID_W), np.float32)
    mask = np.zeros((holenet.GRID_H, holenet.GRID_W), np.float32)
    ys, xs = np.mgrid[0:holenet.GRID_H, 0:holenet.GRID_W].astype(np.float32)
    for x, y, d in holes:
        gx, gy = x * s / holenet.STRIDE, y * s / holenet.STRIDE
        ix, iy = min(int(gx), holenet.GRID_W - 1), min(int(gy), holenet.GRID_H - 1)
        sigma = max(0.6, 0.15 * d * s / holenet.STRIDE)
        g = np.exp(-((xs - ix) ** 2 + (ys - iy) ** 2) / (2 * sigma * sigma))
        heat = np.maximum(heat, g)
        heat[iy, ix] = 1.0
        reg[:, iy, ix] = (gx - ix, gy - iy, math.log(max(1.0, d * s)))
        mask[iy, ix] = 1.0
    return heat, reg, mask


def focal(logits, heat):
    p = torch.sigmoid(logits).clamp(1e-4, 1 - 1e-4)
    pos = heat.eq(1).float()
    pos_loss = -torch.log(p) * (1 - p) ** 2 * pos
    neg_loss = -torch.log(1 - p) * p ** 2 * (1 - heat) ** 4 * (1 - pos)
    return (pos_loss.sum() + neg_loss.sum()) / pos.sum().clamp(min=1)


def evaluate(model, frames, threshold=0.5):
    model.eval()
    errors, false, missed, total = [], 0, 0, 0
    with torch.no_grad():
        for canvas, holes, s in frames:
            x = torch.from_numpy(canvas.astype(np.float32)[None] / 255.0)
            found = holenet.decode(model(x)[0].numpy(), s, threshold)
            e, f, m = holenet.match(found, holes)
            errors += e
            false += f
            missed += m
            total += len(holes)
    recall = (total - missed) / total if total else 1.0
    precision = len(errors) / (len(errors) + false) if errors or false else 1.0
    return recall, precision, float(np.median(errors)) if errors else float('nan')


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--train', nargs='+', required=True)
    ap.add_argument('--held-out', nargs='+', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--steps', type=int, default=3000)
    ap.add_argument('--batch', type=int, default=16)
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--threads', type=int, default=4)
    ap.add_argument('--max-minutes', type=float, default=30)
    a = ap.parse_args()

    random.seed(a.seed)
    np.random.seed(a.seed)
    torch.manual_seed(a.seed)
    torch.set_num_threads(a.threads)
    torch.use_deterministic_algorithms(True)

    t0 = time.time()
    train, held = load(a.train), load(a.held_out)
    if not train:
        raise SystemExit('train: no labelled frames found')
    print(f'frames: {len(train)} training, {len(held)} held out ({time.time() - t0:.0f} s to load)', flush=True)
    prepared = [targets(h, s) for _, h, s in train]

    model = holenet.HoleNet()
    opt = torch.optim.Adam(model.parameters(), lr=2e-3, weight_decay=1e-5)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=2e-3, total_steps=a.steps, pct_start=0.1)
    rng = np.random.default_rng(a.seed)
    deadline = time.time() + a.max_minutes * 60
    step = 0
    for step in range(1, a.steps + 1):
        model.train()
        idx = rng.integers(0, len(train), a.batch)
        gain = rng.uniform(0.75, 1.25, (a.batch, 1, 1, 1)).astype(np.float32)
        x = np.stack([train[i][0] for i in idx]).astype(np.float32) * (gain / 255.0)
        heat = torch.from_numpy(np.stack([prepared[i][0] for i in idx]))
        reg = torch.from_numpy(np.stack([prepared[i][1] for i in idx]))
        mask = torch.from_numpy(np.stack([prepared[i][2] for i in idx]))
        out = model(torch.from_numpy(np.ascontiguousarray(np.clip(x, 0, 1))))
        n = mask.sum().clamp(min=1)
        off = (F.l1_loss(out[:, 1:3], reg[:, 0:2], reduction='none').sum(1) * mask).sum() / n
        size = (F.l1_loss(out[:, 3], reg[:, 2], reduction='none') * mask).sum() / n
        loss = focal(out[:, 0], heat) + off + 0.5 * size
        opt.zero_grad()
        loss.backward()
        opt.step()
        sched.step()
        if step % 100 == 0:
            print(f'step {step}/{a.steps} loss {loss.item():.4f} ({time.time() - t0:.0f} s)', flush=True)
        if time.time() > deadline:
            print(f'train: time limit reached at step {step}; the model is not the reproducible one', flush=True)
            break

    model.eval()
    recall, precision, error = evaluate(model, held)
    print(f'held_out_recall: {recall:.4f}')
    print(f'held_out_precision: {precision:.4f}')
    print(f'held_out_centre_error_px_median: {error:.3f}')

    os.makedirs(os.path.dirname(os.path.abspath(a.out)), exist_ok=True)
    dummy = torch.zeros(1, 3, holenet.INPUT_H, holenet.INPUT_W)
    torch.onnx.export(model, dummy, a.out, opset_version=11, input_names=['frame'], output_names=['holes'],
                      do_constant_folding=True)
    # The program reads the model with OpenCV's DNN module: check that it loads and agrees.
    net = cv2.dnn.readNetFromONNX(a.out)
    probe = np.random.default_rng(0).random((1, 3, holenet.INPUT_H, holenet.INPUT_W), dtype=np.float32)
    net.setInput(probe)
    cv_out = net.forward()
    with torch.no_grad():
        torch_out = model(torch.from_numpy(probe)).numpy()
    diff = float(np.abs(cv_out - torch_out).max())
    print(f'onnx: {a.out}, {os.path.getsize(a.out)} bytes, OpenCV {cv2.__version__} output differs by {diff:.2e}')
    if diff > 1e-3:
        raise SystemExit('train: OpenCV reads the exported model differently')
    print(f'seconds: {time.time() - t0:.0f}')


if __name__ == '__main__':
    main()
