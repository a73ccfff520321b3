#!/bin/sh
# Generates the demo's model directory and recordings, nothing downloaded:
#   make-demo-data.sh OUT_DIR WEIGHT_FILE [--small]
#
#   OUT_DIR/x/final.mdl.kbin   network weights: a copy of WEIGHT_FILE, the demo
#                              weight file the build makes (bin/demo.mdl.kbin,
#                              untrained values from a fixed seed)
#   OUT_DIR/x/trd.param        detection parameters
#   OUT_DIR/x/tre.param        enrollment parameters
#   OUT_DIR/wav16, wav48       synthetic speech (espeak-ng), resampled by sox
#                              to 16 kHz and 48 kHz: VOICE-enroll.wav (the
#                              enrollment sentences in a row), VOICE-testN.wav
#   OUT_DIR/raw16, raw48       the same as raw float32 (for the Windows host)
#
# --small makes a short set (two voices, less speech) for tests.
set -eu
[ $# -ge 2 ] || { echo "usage: make-demo-data.sh OUT_DIR WEIGHT_FILE [--small]" >&2; exit 2; }
out=$1
weights=$2
small=${3:-}
for tool in espeak-ng sox; do
  command -v "$tool" >/dev/null 2>&1 || { echo "make-demo-data: $tool not found" >&2; exit 2; }
done
[ -s "$weights" ] || { echo "make-demo-data: no weight file $weights" >&2; exit 2; }

# Three voices of espeak-ng (name:voice:words per minute). The first two are
# enrolled by the demo, the third is a stranger.
voices="adam:en-us+m3:165 beth:en-gb+f3:150 carl:en-gb-scotland+m7:175"
enroll_count=9
if [ "$small" = "--small" ]; then
  voices="adam:en-us+m3:165 beth:en-gb+f3:150"
  enroll_count=3
fi

sentences() {
  cat <<'EOF'
The quick brown fox jumps over the lazy dog near the quiet river bank.
Every morning the baker opens his small shop before the sun comes up.
We walked along the old stone bridge and watched the boats drift past.
Please remember to close the windows before you leave the house tonight.
The library on the corner has a wonderful collection of maps and charts.
A cold wind blew across the valley and the trees bent under its weight.
She bought fresh apples, a loaf of bread and some cheese at the market.
The train to the northern city leaves at half past seven every evening.
Our neighbours planted tomatoes, beans and sunflowers in their garden.
After the long meeting everyone was tired and wanted to go home early.
The children laughed as the little dog chased its tail around the yard.
Rain fell all afternoon, so we stayed inside and read our favourite books.
EOF
}

tmp="$out/tmp"
rm -rf "$tmp"
mkdir -p "$out/x" "$out/wav16" "$out/wav48" "$out/raw16" "$out/raw48" "$tmp"

# Network weights (the back-end tables are built into the library).
cp "$weights" "$out/x/final.mdl.kbin"

# Detection: segments of 114 feature frames (100 new hops each, about 1 s),
# PLDA scoring; the threshold sits at the median of the scores that the demo
# measured with the demo weight file (44.16 to 44.75), so both outcomes show.
printf '0\n100\n100\n0\n0\n%s\n1\n14\n114\n0\n' "${TEVRIN_DEMO_THRESHOLD:-44.500000}" >"$out/x/trd.param"
# Enrollment: at least 5 s of audio and 500 frame rows of speech, at most 30 s.
if [ "$small" = "--small" ]; then
  printf '200\n3000\n20000\n' >"$out/x/tre.param"
else
  printf '500\n5000\n30000\n' >"$out/x/tre.param"
fi
rm -f "$out/x/train.data"

# put NAME WAV22: the 16 kHz and 48 kHz forms of one recording.
put() {
  # no dither, so that the data are the same on every run
  sox -D -V1 "$2" "$out/wav16/$1.wav" gain -1 rate 16000
  sox -D -V1 "$2" "$out/wav48/$1.wav" gain -1 rate 48000
  sox "$out/wav16/$1.wav" -t f32 "$out/raw16/$1.f32"
  sox "$out/wav48/$1.wav" -t f32 "$out/raw48/$1.f32"
}

v=0
for entry in $voices; do
  name=${entry%%:*}
  rest=${entry#*:}
  voice=${rest%%:*}
  speed=${rest#*:}
  # each voice speaks the sentences from its own starting point
  sentences | awk -v s="$v" '{ a[NR] = $0 } END { for (i = 0; i < NR; ++i) print a[(i + 3 * s) % NR + 1] }' \
    >"$tmp/$name.txt"
  n=0
  parts=""
  while IFS= read -r line; do
    n=$((n + 1))
    espeak-ng -v "$voice" -s "$speed" -w "$tmp/$name-$n.wav" "$line"
    if [ $n -le $enroll_count ]; then
      parts="$parts $tmp/$name-$n.wav"
    elif [ $n -le $((enroll_count + 2)) ]; then
      put "$name-test$((n - enroll_count))" "$tmp/$name-$n.wav"
    fi
  done <"$tmp/$name.txt"
  # shellcheck disable=SC2086
  sox $parts "$tmp/$name-enroll.wav"
  put "$name-enroll" "$tmp/$name-enroll.wav"
  v=$((v + 1))
done
rm -rf "$tmp"
echo "demo data in $out"
