# Shell helpers of the scripts that run inside the Wi-Fi test VM (tests/vm/run): source it and
# set VM_LOGS to a folder for the daemons' files. Every wait is for an event that a tool writes
# into its log, within a deadline; never a fixed sleep.

# vm_wait_for FILE TEXT SECONDS: 0 once FILE holds TEXT, 1 when SECONDS passed first.
vm_wait_for() {
    vm_deadline=$(($(date +%s) + $3))
    until grep -qF -- "$2" "$1" 2>/dev/null; do
        [ "$(date +%s)" -lt "$vm_deadline" ] || return 1
        sleep 0.1
    done
}

# vm_hostapd NAME FILE: starts hostapd on FILE in the background, its output in $VM_LOGS/NAME.log
# and its process id in NAME.pid.
vm_hostapd() {
    hostapd "$2" >"$VM_LOGS/$1.log" 2>&1 &
    echo $! >"$VM_LOGS/$1.pid"
}

# vm_stop NAME: stops the daemon started as NAME and waits for its end.
vm_stop() {
    kill "$(cat "$VM_LOGS/$1.pid")" && wait "$(cat "$VM_LOGS/$1.pid")"
}

# vm_event NAME TEXT SECONDS: prints "NAME: TEXT" once NAME's log holds TEXT, or
# "NAME: no TEXT within SECONDS s" and the log's last lines.
vm_event() {
    if vm_wait_for "$VM_LOGS/$1.log" "$2" "$3"; then
        echo "$1: $2"
    else
        echo "$1: no $2 within $3 s"
        tail -n 20 "$VM_LOGS/$1.log" | sed "s/^/$1 log: /"
    fi
}

# vm_station NAME INTERFACE SSID PASSPHRASE [FREQUENCY]: starts wpa_supplicant on INTERFACE as a
# WPA-PSK station of SSID, its file, output and process id in $VM_LOGS/NAME.conf, NAME.log and
# NAME.pid. A FREQUENCY (MHz) limits its scans to that channel: scanning them all takes seconds.
vm_station() {
    cat >"$VM_LOGS/$1.conf" <<STATION
ctrl_interface=/var/run/wpa_supplicant
network={
	ssid="$3"
	psk="$4"
	key_mgmt=WPA-PSK
	${5:+scan_freq=$5}
}
STATION
    wpa_supplicant -D nl80211 -i "$2" -c "$VM_LOGS/$1.conf" >"$VM_LOGS/$1.log" 2>&1 &
    echo $! >"$VM_LOGS/$1.pid"
}

# vm_ivshmem_base: enables the ivshmem device of the run (tests/vm/run --ivshmem) and prints
# the physical address of its memory (BAR 2) in hex; status 1 when the VM has none.
vm_ivshmem_base() {
    for vm_device in /sys/bus/pci/devices/*; do
        [ "$(cat "$vm_device/vendor")" = 0x1af4 ] && [ "$(cat "$vm_device/device")" = 0x1110 ] ||
            continue
        echo 1 >"$vm_device/enable" || return 1
        sed -n '3s/^\(0x[0-9a-f]*\) .*/\1/p' "$vm_device/resource"
        return 0
    done
    return 1
}
