#!/usr/bin/env bash
# Installs what the fuzz preset needs on top of scripts/install-deps.sh: clang and its
# runtime libraries (libFuzzer and the sanitizers). The normal build and CI do not need
# them. Idempotent, like install-deps.sh.
set -euo pipefail

packages=(clang libclang-rt-dev)

bash "$(dirname "$0")/apt-install.sh" "${packages[@]}"
