#!/usr/bin/env bash
# Fuzzes the picture decoder (PNG, JPEG and GIF targets) for the given seconds each.
exec bash "$(dirname "$0")/fuzz.sh" pictures "${1:-60}"
