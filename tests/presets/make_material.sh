#!/bin/bash
# make_material.sh DIR VORA_DEMO: short programme of varied kinds, the same on every run,
# for choosing and checking the presets: speech.wav (espeak-ng), pop.wav (dense, steady),
# classical.wav (wide dynamics: pianissimo to fortissimo), demo.wav (vora-demo), and
# quiet48k.wav (a soft 48 kHz mono recording of speech over room noise).
set -euo pipefail
dir=$1
demo=$2
cd "$dir"
text="Good evening. Here is the news at six. The council met this afternoon to decide on the new bridge, \
and after a long debate the members voted to begin work in the spring. Weather next: a cold night, \
with frost in the valleys and a bright, dry morning to follow. And finally, the city orchestra \
plays in the park on Sunday, starting at three."
espeak-ng -s 150 -w speech_raw.wav "$text"
sox -R speech_raw.wav -r 44100 -c 2 -b 16 speech.wav gain -n -3
# Pop-like: bass, chords and a noise hi-hat on a steady beat, mixed and squeezed a little.
sox -R -n -r 44100 -c 2 -b 16 pop_bass.wav synth 20 square 55 square 82.5 tremolo 2 90 gain -12
sox -R -n -r 44100 -c 2 -b 16 pop_chord.wav synth 20 sawtooth 220 sawtooth 277 sawtooth 330 tremolo 4 40 gain -18
sox -R -n -r 44100 -c 2 -b 16 pop_hat.wav synth 20 whitenoise gain -16 tremolo 8 100 highpass 6000
sox -R -m pop_bass.wav pop_chord.wav pop_hat.wav pop.wav compand 0.01,0.2 -60,-60,-20,-12,0,-6 -3 gain -n -1
# Classical-like: a soft opening, a long crescendo to a loud tutti, and a quiet close.
sox -R -n -r 44100 -c 2 -b 16 cl_soft.wav synth 8 sine 196 sine 294 sine 392 tremolo 0.3 30 gain -38
sox -R -n -r 44100 -c 2 -b 16 cl_rise.wav synth 8 sawtooth 147 sine 220 sine 370 sine 440 gain -10 lowpass 2500 fade q 7.9 8 0
sox -R -n -r 44100 -c 2 -b 16 cl_loud.wav synth 4 sawtooth 98 sawtooth 147 sawtooth 196 sawtooth 247 gain -8 lowpass 3000
sox -R -n -r 44100 -c 2 -b 16 cl_end.wav synth 6 sine 262 sine 330 sine 392 fade q 0 6 5 gain -34
sox -R cl_soft.wav cl_rise.wav cl_loud.wav cl_end.wav classical.wav
"$demo" demo.wav >/dev/null
# Quiet: speech at about -40 LUFS over faint noise, mono at 48 kHz.
sox -R -n -r 48000 -c 1 -b 16 room.wav synth 16 pinknoise gain -62
sox -R speech_raw.wav -r 48000 -c 1 -b 16 speech48.wav gain -n -24
sox -R -m speech48.wav room.wav quiet48k.wav trim 0 14
rm -f speech_raw.wav pop_*.wav cl_*.wav room.wav speech48.wav
