#!/bin/sh
# A short, repeatable run of the decoder's fuzz target: a fixed number of
# inputs with a fixed random seed, starting from the generated seeds. New
# inputs and any crash file go to a scratch directory. Exits 0 when no input
# failed.
set -e
work=@WORK@
rm -rf "$work"
mkdir -p "$work"
exec @FUZZER@ -runs=20000 -seed=1 -artifact_prefix="$work/" "$work" @SEEDS@
