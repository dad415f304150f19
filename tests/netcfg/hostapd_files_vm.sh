# Runs inside the Wi-Fi test VM (five radios, country CN, the bridge module): Debian's hostapd
# brings up the group access point (wlan0) and the 5 GHz access point (wlan1) from the
# transmitter's files, and Debian's wpa_supplicant joins them as stations: with the group pass
# phrase (wlan2), with another one (wlan3), and on 5 GHz (wlan4). Last, with the world domain in
# place of the country, the 5 GHz access point must not start. Prints one line per event seen
# and the channel each access point chose ("NAME channel: N"); the test judges them.
#   sh hostapd_files_vm.sh DATA-DIR
set -u
data=$1
. "$(dirname "$0")/../vm/vm-lib.sh"
VM_LOGS=$(mktemp -d)

vm_hostapd group-ap "$data/hostapd_wlan0.conf"
vm_hostapd ap-5g "$data/hostapd_wlan1.conf"
vm_event group-ap AP-ENABLED 90
vm_event ap-5g AP-ENABLED 90
status() {
    hostapd_cli -i "$1" status | sed -n "s/^$2=//p"
}
echo "group-ap channel: $(status wlan0 channel)"
echo "ap-5g channel: $(status wlan1 channel)"

ssid() {
    sed -n 's/^ssid=//p' "$data/$1"
}
passphrase() {
    sed -n 's/^wpa_passphrase=//p' "$data/$1"
}
group=hostapd_wlan0.conf five=hostapd_wlan1.conf
vm_station group-station wlan2 "$(ssid $group)" "$(passphrase $group)" "$(status wlan0 freq)"
vm_station wrong-station wlan3 "$(ssid $group)" "not$(passphrase $group)" "$(status wlan0 freq)"
vm_station station-5g wlan4 "$(ssid $five)" "$(passphrase $five)" "$(status wlan1 freq)"
vm_event group-station CTRL-EVENT-CONNECTED 90
vm_event wrong-station WRONG_KEY 90
vm_event station-5g CTRL-EVENT-CONNECTED 90

# Without a country the 5 GHz channels allow no transmission of our own.
vm_stop ap-5g
iw reg set 00
vm_hostapd ap-5g-world "$data/hostapd_wlan1.conf"
vm_event ap-5g-world AP-DISABLED 60
grep -q AP-ENABLED "$VM_LOGS/ap-5g-world.log" && echo "ap-5g-world: AP-ENABLED"
exit 0
