#!/bin/sh
# The board's /opt/config/run.sh on the box's simulated radios:
#   run.sh ap init PLAN     (re)loads the Wi-Fi driver with the channel plan (kept in the
#                           radios' .plan): wlan0, wlan1 and (without /tmp/no_wlan2) wlan2
#                           appear where the radio has none yet (as sim/radiod makes them),
#                           less any named in the box setting /var/lib/standins/run.sh.held
#                           (one name a line), which the driver holds back (and takes away)
#   run.sh ap utob CHANNEL  wlan1 from access point to monitor on the channel
#   run.sh ap btou          wlan1 from monitor back to the access point of its file
#   run.sh txdma reset wifi resets the transmit DMA (nothing to do on the simulated radio)
: "${VX_ROOT:=$(cd "${0%/*}/../.." && pwd)}"
. "$VX_ROOT/bin/.standin"
. "$VX_ROOT/bin/.radio"

case "$*" in
    "ap init "*)
        mkdir -p "$radio_dir" && printf '%s\n' "$3" >"$radio_dir/.plan"
        held=$VX_ROOT/var/lib/standins/run.sh.held
        for n in 0 1 2; do
            name=wlan$n
            [ $n -ne 2 ] || [ ! -e "$VX_ROOT/tmp/no_wlan2" ] || continue
            if [ -f "$held" ] && grep -qxF "$name" "$held"; then
                rm -rf "${radio_dir:?}/$name"
            else
                radio_add "$name" $n
            fi
        done
        ;;
    "ap utob "*)
        "$VX_ROOT/opt/config/wlan_restart.sh" wlan1 tx_monitor >/dev/null &&
            radio_set wlan1 channel "$3" && radio_set wlan1 width ht40+
        ;;
    "ap btou") "$VX_ROOT/opt/config/wlan_restart.sh" wlan1 ap ;;
    "txdma reset wifi") ;;
    *)
        echo "usage: run.sh ap init PLAN | ap utob CHANNEL | ap btou | txdma reset wifi" >&2
        exit 2
        ;;
esac
