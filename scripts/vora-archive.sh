#!/bin/sh
# Every .wav and .flac below ARCHIVE processed into OUT with its folders kept, spread by GNU
# parallel over job slots: local ones (-S 4/:), or the machines of an --sshloginfile, each of
# which sees ARCHIVE and OUT at the same paths (shared storage) and has vora-process.
# Safe to run again after a machine or the whole run died: finished outputs are skipped, and
# one that was being written is made again (a stopped run leaves none half written).
#   vora-archive.sh ARCHIVE OUT [PARALLEL OPTIONS...]
# VORA_PROCESS names the program (default: vora-process on the PATH); VORA_OPTIONS adds
# options of its own (such as --settings station.set), split at blanks.
set -eu
if [ $# -lt 2 ]; then
    echo "usage: vora-archive.sh ARCHIVE OUT [PARALLEL OPTIONS...]" >&2
    exit 2
fi
archive=$1
out=$2
shift 2
# Sixteen files a job, one at a time in it: parallel's slots are the workers.
find "$archive" -type f \( -name '*.wav' -o -name '*.flac' \) -print0 | sort -z |
    parallel -0 --will-cite -N 16 "$@" \
        "${VORA_PROCESS:-vora-process}" ${VORA_OPTIONS:-} --quiet --jobs 1 --keep-tree "$archive" --skip-existing \
        --out-dir "$out" {}
