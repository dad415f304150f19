# Runs inside the Wi-Fi test VM (three radios, country CN): sets up what the box's stand-ins
# answer for, and writes the real tools' replies into DIR, one file NAME.out each, with an index
# line "NAME<TAB>STATUS<TAB>COMPARE<TAB>COMMAND" per reply in DIR/index (COMPARE: "exact", or
# "keys" where the values change from run to run: counters, times, signal and rates).
#   wlan0  access point (hostapd, 2.4 GHz channel 6)
#   wlan1  managed and on no channel first, then a monitor interface on 5 GHz channel 36, then
#          moved to 40 MHz channels (HT40+): 36, and in turn every channel from 36 to 165
#   wlan2  station of wlan0's network (wpa_supplicant)
#   sh capture.sh DIR
set -u
out=$1
. "$(dirname "$0")/vm-lib.sh"
VM_LOGS=$(mktemp -d)
rm -f "$out/index" "$out"/*.out

cat >"$VM_LOGS/ap.conf" <<'CONF'
interface=wlan0
driver=nl80211
ctrl_interface=/var/run/hostapd
ssid=VXN_A
hw_mode=g
channel=6
ieee80211n=1
wmm_enabled=1
wpa=2
wpa_passphrase=capture1
wpa_key_mgmt=WPA-PSK
rsn_pairwise=CCMP
CONF
vm_hostapd ap "$VM_LOGS/ap.conf"
vm_event ap AP-ENABLED 90 >&2
vm_station station wlan2 VXN_A capture1
vm_event station CTRL-EVENT-CONNECTED 90 >&2

# reply NAME COMPARE COMMAND...: runs the command, keeps its output and status.
reply() {
    name=$1 compare=$2
    shift 2
    "$@" >"$out/$name.out" 2>&1
    printf '%s\t%s\t%s\t%s\n' "$name" $? "$compare" "$*" >>"$out/index"
}

# Each channel from 36 to 165 asked for as HT40+ in turn: "channel N: status S" and what iw
# printed.
set_channel_each() {
    channel=36
    while [ $channel -le 165 ]; do
        said=$(iw dev wlan1 set channel $channel HT40+ 2>&1)
        echo "channel $channel: status $?"
        [ -z "$said" ] || echo "$said"
        channel=$((channel + 1))
    done
}

reply iw-info-idle exact iw dev wlan1 info
iw dev wlan1 set type monitor && ip link set wlan1 up && iw dev wlan1 set channel 36 ||
    echo "capture: no monitor interface on channel 36" >&2
reply iw-info-ap exact iw dev wlan0 info
reply iw-info-monitor exact iw dev wlan1 info
reply iw-info-managed exact iw dev wlan2 info
reply iw-station-dump-ap keys iw dev wlan0 station dump
reply iw-link-managed keys iw dev wlan2 link
reply iw-info-no-device exact iw dev wlan9 info
reply iw-set-type-busy exact iw dev wlan0 set type monitor
reply iw-info-monitor-short exact iw wlan1 info
reply iw-set-channel-managed exact iw dev wlan2 set channel 36 HT40+
reply iw-set-channel-no-device exact iw dev wlan9 set channel 36 HT40+
reply iw-set-channel-ht40plus exact iw dev wlan1 set channel 36 HT40+
reply iw-info-monitor-ht40plus exact iw dev wlan1 info
reply iw-set-channel-no-partner exact iw dev wlan1 set channel 165 HT40+
reply iw-set-channel-each exact set_channel_each
reply iw-info-monitor-161 exact iw dev wlan1 info
