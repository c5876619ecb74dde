#!/usr/bin/env bash
# The scene's 30 sounds and its music, from the source members of resources/content/Sources.tsv
# (0 A.D. recordings and the FluidR3 sound font), the tunes in tunes/ and the synthesis of the
# scenesounds tool: cut, mixed, looped, pitched and levelled with sox and the tool, rendered with
# abc2midi and fluidsynth, encoded with oggenc. The town ambience is cut last to the length that
# brings the loading steps of all 30 to what the loading bar reserves for them. Every sound is then
# decoded and checked (levels, joins, starts and ends, channels and rate); a failed check fails the
# build. Writes <name>.ogg and sounds.info (the figures of each sound) into the output folder.
# Usage: make-sounds.sh --sources DIR --tool PATH --out DIR [--jobs N]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tunes=$here/tunes
sources= tool= out= jobs=4
while [ $# -gt 0 ]; do
    case $1 in
        --sources) sources=$2 ;;
        --tool) tool=$2 ;;
        --out) out=$2 ;;
        --jobs) jobs=$2 ;;
        *) echo "make-sounds.sh: unknown option $1" >&2; exit 1 ;;
    esac
    shift 2
done
if [ -z "$sources" ] || [ -z "$tool" ] || [ -z "$out" ]; then
    echo "usage: make-sounds.sh --sources DIR --tool PATH --out DIR [--jobs N]" >&2
    exit 1
fi

# The loading bar counts this many steps for the sounds; each request of the Ogg reader is one.
LOADING_STEPS=463
audio=$sources/audio
soundfont=$sources/usr/share/sounds/sf2/FluidR3_GM.sf2
work=$out/.work
logs=$work/logs
mkdir -p "$work" "$logs"

# sox in its repeatable mode, writing 32-bit float so that no step between two tools rounds.
to_float() {
    local from=$1 to=$2
    shift 2
    sox -R "$from" -e floating-point -b 32 "$to" "$@"
}

encode() {   # name quality
    oggenc -Q -q "$2" --serial 1 -o "$out/$1.ogg" "$work/$1.wav"
}

# ---- Ambient loops ------------------------------------------------------------------------------

# The town: the market crowd of four recordings in a row, with the harbour at work under it. The
# length is chosen by the loading-step fit at the end; the two beds are made once.
prepare_town() {
    local n
    for n in 10 11 12 13; do
        to_float "$audio/ambient/building/amb_trade_$n.ogg" "$work/trade_$n.wav" rate -v 44100 sinc -15k
    done
    for n in 11 21 12 20; do
        to_float "$audio/ambient/building/amb_port_$n.ogg" "$work/port_$n.wav" rate -v 44100 sinc -15k
    done
    "$tool" chain --crossfade 1.0 "$work"/trade_{10,11,12,13}.wav "$work/crowd.wav"
    "$tool" chain --crossfade 1.0 "$work"/port_{11,21,12,20}.wav "$work/harbour.wav"
}

make_town() {   # seconds
    local length=$1
    local span
    span=$(awk -v l="$length" 'BEGIN { printf "%.6f", l + 1.5 }')
    sox -R -m -v 1.0 "$work/crowd.wav" -v 0.4 "$work/harbour.wav" -e floating-point -b 32 "$work/town.wav" \
        trim 0 "$span"
    "$tool" loop --crossfade 1.5 --length "$length" "$work/town.wav" "$work/town_loop.wav"
    "$tool" level --rms -20 --peak -1 "$work/town_loop.wav" "$work/torvane_ambience.wav"
    encode torvane_ambience 4
}

# The shore and the surf: separate waves that start and end quietly, so everything past the cut
# is laid over the start.
make_shore() {
    to_float "$audio/ambient/water/wave_21.ogg" "$work/shore_source.wav" fade t 0.02 -0 0.3
    "$tool" loop --wrap --length 24 "$work/shore_source.wav" "$work/shore_loop.wav"
    "$tool" level --rms -21 --peak -1 "$work/shore_loop.wav" "$work/shore.wav"
    encode shore 3
}

make_surf() {
    to_float "$audio/ambient/water/wavecrash_21.ogg" "$work/surf_source.wav" fade t 0.02 -0 0.3
    "$tool" loop --wrap --length 21 "$work/surf_source.wav" "$work/surf_loop.wav"
    "$tool" level --rms -18 --peak -1 "$work/surf_loop.wav" "$work/surf.wav"
    encode surf 3
}

make_squeaks() {
    "$tool" creaks --seconds 20 --seed 7 "$work/squeaks_raw.wav"
    "$tool" level --rms -24 --peak -2 "$work/squeaks_raw.wav" "$work/squeaks.wav"
    encode squeaks 4
}

make_seagulls() {
    to_float "$audio/ambient/building/amb_port_10.ogg" "$work/gulls_source.wav" rate -v 44100 sinc -15k
    "$tool" loop --crossfade 1.5 --length 17.5 "$work/gulls_source.wav" "$work/gulls_loop.wav"
    "$tool" level --rms -22 --peak -1 "$work/gulls_loop.wav" "$work/seagulls_2.wav"
    encode seagulls_2 4
}

# The wind has nothing above a few kHz, so half the rate keeps all of it.
make_wind() {
    to_float "$audio/ambient/weather/windstorm_11.ogg" "$work/wind_source.wav" trim 37 32 rate -v 22050
    "$tool" loop --crossfade 2 --length 30 "$work/wind_source.wav" "$work/wind_loop.wav"
    "$tool" level --rms -20 --peak -1 "$work/wind_loop.wav" "$work/wind.wav"
    encode wind 3
}

# ---- Hoof beats, neighs and brays --------------------------------------------------------------

# Single hoof beats cut from the mounted walking steps, each starting 3 ms before its strike.
# The donkeys' are played faster (higher and shorter), thinned and softer.
#   name          source    strike (s)  speed  peak (dB)
HOOVES=(
    "horse_1_1    mstep110  0.4552      1.00   -4.0"
    "horse_1_2    mstep111  1.0425      0.96   -4.5"
    "horse_1_3    mstep112  0.4381      1.03   -3.5"
    "horse_1_4    mstep113  1.0314      0.98   -4.0"
    "horse_1_5    mstep114  1.0505      1.02   -5.0"
    "horse_1_6    mstep115  0.4370      0.94   -4.0"
    "horse_1_7    mstep110  1.0063      1.05   -4.5"
    "horse_1_8    mstep112  1.5746      0.97   -3.5"
    "horse_1_9    mstep113  0.4643      1.01   -5.0"
    "donkey_1_1   mstep111  0.4539      1.35   -7.0"
    "donkey_1_2   mstep111  1.5999      1.42   -7.5"
    "donkey_1_3   mstep114  0.4480      1.30   -6.5"
    "donkey_1_4   mstep114  1.6037      1.38   -7.0"
    "donkey_1_5   mstep115  1.0255      1.45   -8.0"
    "donkey_1_6   mstep115  1.5835      1.33   -7.0"
    "donkey_1_7   mstep113  1.5774      1.40   -7.5"
)

make_hoof() {   # one row of HOOVES
    local name source strike speed peak start
    read -r name source strike speed peak <<<"$1"
    start=$(awk -v s="$strike" 'BEGIN { printf "%.4f", s - 0.003 }')
    local thin=()
    case $name in donkey_*) thin=(highpass 250) ;; esac
    to_float "$audio/actor/mounted/movement/$source.ogg" "$work/${name}_cut.wav" \
        trim "$start" 0.24 fade t 0.003 -0 0.12 speed "$speed" "${thin[@]}"
    "$tool" level --peak "$peak" "$work/${name}_cut.wav" "$work/$name.wav"
    encode "$name" 4
}

# Neighs: two of the horse calls, from their first sound on (the silence effect leaves the length
# open, so the fades follow in a second pass).
make_neigh() {   # name source
    to_float "$audio/actor/fauna/animal/$2.ogg" "$work/$1_start.wav" rate -v 44100 highpass 60 \
        silence 1 0.0005 -40d
    to_float "$work/$1_start.wav" "$work/$1_cut.wav" fade t 0.005 -0 0.1
    "$tool" level --peak -3 "$work/$1_cut.wav" "$work/$1.wav"
    encode "$1" 4
}

make_bray() {   # name variant
    "$tool" bray --variant "$2" "$work/$1_raw.wav"
    "$tool" level --peak -3 "$work/$1_raw.wav" "$work/$1.wav"
    encode "$1" 4
}

# ---- Street musicians and the music -------------------------------------------------------------

render_tune() {   # abc-file tune-number name reverb
    abc2midi "$tunes/$1.abc" "$2" -o "$work/$3.mid" >"$logs/$3.abc2midi.log" 2>&1
    fluidsynth -ni -q -R "$4" -C 0 -g 0.5 -r 44100 -O float -T wav -F "$work/$3_render.wav" "$soundfont" \
        "$work/$3.mid" >"$logs/$3.fluidsynth.log" 2>&1
}

# A musician's piece is cut at its written end (the renderer lets the notes ring on) and played
# dry in mono, as a 3D sound of the street.
make_piece() {   # name
    render_tune "$1" 1 "$1" 0
    local length
    length=$("$tool" midilength "$work/$1.mid")
    to_float "$work/$1_render.wav" "$work/$1_cut.wav" remix - trim 0 "$length" fade t 0 -0 0.15
    "$tool" level --rms -19 --peak -2 "$work/$1_cut.wav" "$work/$1.wav"
    encode "$1" 5
}

# The music: the suite's three parts with a little of their ringing between them, and the last
# chord left to die away before the track starts again.
make_music() {
    local part length ring parts=()
    for part in 1 2 3; do
        render_tune orlenne_3 "$part" "music_$part" 1
        length=$("$tool" midilength "$work/music_$part.mid")
        ring=0.6
        [ "$part" = 3 ] && ring=1.2
        length=$(awk -v l="$length" -v r="$ring" 'BEGIN { printf "%.6f", l + r }')
        to_float "$work/music_${part}_render.wav" "$work/music_${part}.wav" trim 0 "$length" fade t 0 -0 "$ring"
        parts+=("$work/music_${part}.wav")
    done
    sox -R "${parts[@]}" -e floating-point -b 32 "$work/music_suite.wav"
    "$tool" level --rms -18 --peak -1 "$work/music_suite.wav" "$work/orlenne_3.wav"
    encode orlenne_3 5
}

# ---- Make them, a few at a time ----------------------------------------------------------------

# Each job runs in a subshell of its own, which stops at its first failing command; `wait` on a
# job's id gives its status even after `wait -n` has collected it.
job_ids=() job_names=()
run() {   # name command...
    local name=$1
    shift
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    ( "$@" ) >"$logs/$name.log" 2>&1 &
    job_ids+=($!)
    job_names+=("$name")
}

run town_beds prepare_town
run shore make_shore
run surf make_surf
run squeaks make_squeaks
run seagulls_2 make_seagulls
run wind make_wind
for row in "${HOOVES[@]}"; do
    read -r name _ <<<"$row"
    run "$name" make_hoof "$row"
done
run horse_3 make_neigh horse_3 horse_attack1
run horse_6 make_neigh horse_6 horse_attack3
run donkey_2 make_bray donkey_2 1
run donkey_3 make_bray donkey_3 2
for piece in guitar_1 lute_1 lute_2 lute_4; do
    run "$piece" make_piece "$piece"
done
run orlenne_3 make_music
failed=0
for i in "${!job_ids[@]}"; do
    status=0
    wait "${job_ids[$i]}" || status=$?
    if [ "$status" != 0 ]; then
        echo "make-sounds.sh: making ${job_names[$i]} failed:" >&2
        cat "$logs/${job_names[$i]}.log" >&2
        failed=1
    fi
done
[ "$failed" = 0 ] || exit 1

# ---- The town ambience takes the loading steps that are left ------------------------------------

# In the player's load order; the music is streamed and not counted.
SOUNDS=(torvane_ambience guitar_1 lute_1 lute_2 lute_4 shore surf squeaks seagulls_2 wind
        horse_1_1 horse_1_2 horse_1_3 horse_1_4 horse_1_5 horse_1_6 horse_1_7 horse_1_8 horse_1_9
        donkey_1_1 donkey_1_2 donkey_1_3 donkey_1_4 donkey_1_5 donkey_1_6 donkey_1_7
        horse_3 horse_6 donkey_2 donkey_3)
others=()
for name in "${SOUNDS[@]:1}"; do
    others+=("$out/$name.ogg")
done
taken=$("$tool" steps "${others[@]}" | awk '$1 == "total" { print $2 }')
wanted=$((LOADING_STEPS - taken))
# A mono 44.1 kHz step is about 51200 bytes: aim at the middle of the wanted step.
length=$(awk -v s="$wanted" 'BEGIN { printf "%.3f", (s - 0.5) * 51200 / 88200 }')
for attempt in 1 2 3 4 5 6; do
    make_town "$length" >"$logs/torvane_ambience.log" 2>&1 || {
        cat "$logs/torvane_ambience.log" >&2; exit 1; }
    got=$("$tool" steps "$out/torvane_ambience.ogg" | awk '$1 == "total" { print $2 }')
    [ "$got" = "$wanted" ] && break
    length=$(awk -v l="$length" -v d="$((wanted - got))" 'BEGIN { printf "%.3f", l + d * 0.55 }')
done
if [ "$got" != "$wanted" ]; then
    echo "make-sounds.sh: the town ambience took $got loading steps, not $wanted" >&2
    exit 1
fi

# ---- Check every sound as the player decodes it --------------------------------------------------

#   name               use     channels  rate   lead (s)  shortest  longest
CHECKS=(
    "torvane_ambience  loop    1  44100  -     20   90"
    "guitar_1          repeat  1  44100  0.05  8    20"
    "lute_1            repeat  1  44100  0.05  8    20"
    "lute_2            repeat  1  44100  0.05  8    20"
    "lute_4            repeat  1  44100  0.05  8    20"
    "shore             loop    1  44100  -     10   40"
    "surf              loop    2  44100  -     10   40"
    "squeaks           loop    1  44100  -     10   40"
    "seagulls_2        loop    1  44100  -     10   40"
    "wind              loop    2  22050  -     10   40"
    "horse_3           once    1  44100  0.05  0.5  3"
    "horse_6           once    1  44100  0.05  0.5  3"
    "donkey_2          repeat  1  44100  0.05  1    4"
    "donkey_3          repeat  1  44100  0.05  1    4"
    "orlenne_3         music   2  44100  0.05  90   240"
)
for row in "${HOOVES[@]}"; do
    read -r name _ <<<"$row"
    CHECKS+=("$name  once  1  44100  0.01  0.1  0.3")
done
report=$work/sounds.info
{
    echo "# The scene's sounds as the player decodes them; made by tools/scenesounds/make-sounds.sh."
    echo "# Loading steps of the 30 sounds: $((taken + got)) (the loading bar reserves $LOADING_STEPS)."
} >"$report"
for row in "${CHECKS[@]}"; do
    read -r name use channels rate lead shortest longest <<<"$row"
    options=(--use "$use" --channels "$channels" --rate "$rate" --shortest "$shortest" --longest "$longest")
    [ "$lead" = "-" ] || options+=(--lead "$lead")
    "$tool" check "${options[@]}" "$out/$name.ogg" >>"$report" || failed=1
done
[ "$failed" = 0 ] || { cat "$report" >&2; exit 1; }
mv "$report" "$out/sounds.info"
rm -rf "$work"
