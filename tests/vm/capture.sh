# Runs inside the Wi-Fi test VM (six radios, country CN, the bridge module): sets up what the box's stand-ins
# answer for, and writes the real tools' replies into DIR, one file NAME.out each, with an index
# line "NAME<TAB>STATUS<TAB>COMPARE<TAB>COMMAND" per reply in DIR/index (COMPARE: "exact", or
# "keys" where the values change from run to run: counters, times, signal and rates).
#   wlan0  access point (hostapd, 2.4 GHz channel 6)
#   wlan1  managed and on no channel first, then a monitor interface on 5 GHz channel 36, then
#          moved to 40 MHz channels (HT40+): 36, and in turn every channel from 36 to 165
#   wlan2  station of wlan0's network (wpa_supplicant); wlan3 and wlan4 join it after the first
#          station dump
#   wlan5  managed, on no network, for the busybox applets; and a bridge br0 (module bridge)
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
vm_station station3 wlan3 VXN_A capture1
vm_station station4 wlan4 VXN_A capture1
vm_event station3 CTRL-EVENT-CONNECTED 90 >&2
vm_event station4 CTRL-EVENT-CONNECTED 90 >&2
reply iw-station-dump-three keys iw dev wlan0 station dump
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

# The board's busybox applets (Debian's busybox-static): interfaces, the bridge, the default
# route and killall, on wlan5 (managed, on no network), the access point wlan0, the monitor
# wlan1, the station wlan2 and a bridge br0, all with IPv6 off (the stand-ins show none).
for iface in wlan0 wlan2 wlan5; do
    echo 1 >/proc/sys/net/ipv6/conf/$iface/disable_ipv6
done
reply busybox-ifconfig-down exact busybox ifconfig wlan5
reply busybox-ifconfig-set exact busybox ifconfig wlan5 192.168.218.10 netmask 255.255.255.0
reply busybox-ifconfig-set-up exact busybox ifconfig wlan5
reply busybox-ifconfig-hw-ether exact busybox ifconfig wlan5 hw ether 02:00:00:00:05:02
reply busybox-ifconfig-hw-ether-short exact busybox ifconfig wlan5 hw ether 4:00:00:00:05:02
reply busybox-ifconfig-hw-ether-changed exact busybox ifconfig wlan5
reply busybox-ifconfig-ap keys busybox ifconfig wlan0
reply busybox-ifconfig-monitor keys busybox ifconfig wlan1
reply busybox-ifconfig-station keys busybox ifconfig wlan2
reply busybox-ifconfig-no-device exact busybox ifconfig wlan9
reply busybox-ifconfig-set-no-device exact busybox ifconfig wlan9 192.168.218.10 netmask 255.255.255.0
reply busybox-ifconfig-down-no-device exact busybox ifconfig eth1 down
busybox brctl addbr br0
echo 1 >/proc/sys/net/ipv6/conf/br0/disable_ipv6
reply busybox-brctl-addif exact busybox brctl addif br0 wlan0
reply busybox-brctl-addif-again exact busybox brctl addif br0 wlan0
reply busybox-brctl-addif-managed exact busybox brctl addif br0 wlan2
reply busybox-brctl-addif-no-bridge exact busybox brctl addif br9 wlan0
reply busybox-brctl-delif-no-device exact busybox brctl delif br0 eth1
reply busybox-brctl-delif-not-member exact busybox brctl delif br0 wlan5
reply busybox-brctl-delif exact busybox brctl delif br0 wlan0
busybox ifconfig br0 192.168.219.10 netmask 255.255.255.0
reply busybox-ifconfig-bridge keys busybox ifconfig br0
reply busybox-route-unreachable exact busybox route add default gw 192.168.218.1 dev br0
reply busybox-route-no-device exact busybox route add default gw 192.168.219.1 dev wlan9
reply busybox-route-add exact busybox route add default gw 192.168.219.1 dev br0
reply busybox-killall-none exact busybox killall -kill udhcpc
sleep 300 &
reply busybox-killall exact busybox killall -kill sleep
