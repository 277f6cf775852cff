#!/usr/bin/env bash
# Runs scripts/check-layers over small source trees: includes that go down
# the layers pass, each kind of include that goes up fails and is named.
#
#   tst_checklayers.sh <path of scripts/check-layers>
set -uo pipefail

check=${1:?usage: tst_checklayers.sh <check-layers>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0

# A tree where every folder includes only itself and the layers below.
base_tree() {
    local root=$1
    rm -rf "$root"
    for folder in core llm tasks paper reading chat library sharing analysis research ui app; do
        mkdir -p "$root/src/$folder"
        printf '#pragma once\n' >"$root/src/$folder/$folder.h"
    done
    mkdir -p "$root/src/chat/tex"
    printf '#pragma once\n' >"$root/src/chat/tex/box.h"
    printf '#include "core/core.h"\n#include <QObject>\n#include "generated.h"\n' >"$root/src/core/core.cpp"
    printf '#include "llm/llm.h"\n#include "core/core.h"\n' >"$root/src/tasks/tasks.cpp"
    printf '#include "tex/box.h"\n#include "../core/core.h"\n#include "chat.h"\n' >"$root/src/chat/chat.cpp"
    printf '#include "sharing/sharing.h"\n#include "research/research.h"\n' >"$root/src/ui/ui.cpp"
    printf '#include "ui/ui.h"\n#include "library/library.h"\n' >"$root/src/app/app.cpp"
}

expect() {
    local name=$1 want=$2 pattern=$3
    local out rc
    out=$("$check" "$work/tree" 2>&1)
    rc=$?
    if [ "$rc" -ne "$want" ] || ! grep -qF -- "$pattern" <<<"$out"; then
        echo "FAIL: $name: exit $rc (wanted $want), output:"
        echo "$out"
        failed=$((failed + 1))
    else
        echo "PASS: $name"
        passed=$((passed + 1))
    fi
}

base_tree "$work/tree"
expect "includes down the layers pass" 0 ""

# name | file | line appended | what the refusal names
cases=(
    "core includes a folder above it|src/core/core.cpp|#include \"paper/paper.h\"|src/core/core.cpp:4: includes \"paper/paper.h\" from paper/, a layer above core/"
    "llm includes tasks, listed after it|src/llm/llm.h|#include \"tasks/tasks.h\"|from tasks/, a layer above llm/"
    "a relative path up into app|src/paper/paper.h|  #  include \"../app/app.h\"|includes \"../app/app.h\" from app/, a layer above paper/"
    "a header in a subfolder includes a later folder|src/chat/tex/box.h|#include \"analysis/analysis.h\"|src/chat/tex/box.h:2: includes \"analysis/analysis.h\" from analysis/"
    "library includes sharing, listed after it|src/library/library.h|#include \"sharing/sharing.h\"|from sharing/, a layer above library/"
    "ui includes app|src/ui/ui.cpp|#include \"app/app.h\"|from app/, a layer above ui/"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name file text pattern <<<"$entry"
    base_tree "$work/tree"
    printf '%s\n' "$text" >>"$work/tree/$file"
    expect "$name" 1 "$pattern"
done

# A folder the order does not know would go unchecked.
base_tree "$work/tree"
mkdir -p "$work/tree/src/plugins"
expect "a folder without a place in the order" 1 "src/plugins/ has no place in the layer order"

# The repository's own tree keeps its layers.
repo=$(cd "$(dirname "$check")/.." && pwd)
if out=$("$check" "$repo" 2>&1); then
    echo "PASS: the repository's own tree"
    passed=$((passed + 1))
else
    echo "FAIL: the repository's own tree:"
    echo "$out"
    failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
