#!/usr/bin/env bash
# Installs what the hole detector's training needs: Debian's PyTorch and ONNX, NumPy, and OpenCV for
# Python (to check that the exported model loads the way the program loads it). Not needed to build or
# run QOR. Idempotent; runs as root or through sudo. Run the scripts with /usr/bin/python3.
set -euo pipefail
exec bash "$(dirname "${BASH_SOURCE[0]}")/../../scripts/apt-install.sh" "detector setup" \
  python3 python3-numpy python3-torch python3-onnx python3-opencv
