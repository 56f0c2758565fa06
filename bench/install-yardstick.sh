#!/bin/sh
# Installs the benchmarks' yardstick, OpenBLAS (Debian's libopenblas-dev),
# when it is missing. Only the benchmark program links it.
set -eu
if [ -e /usr/include/x86_64-linux-gnu/openblas-pthread/cblas.h ] || [ -e /usr/include/openblas/cblas.h ] ||
   ls /usr/lib/*/openblas-pthread/libopenblas.so >/dev/null 2>&1; then
  exit 0
fi
if command -v sudo >/dev/null 2>&1 && [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$SUDO apt-get update
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y libopenblas-dev
