#!/bin/sh
# Stands in for the adapter switch program "nicswitch.exe" in the service's end-to-end tests:
# notes its parameter in "calls.log" in its working folder. With the file "hold-enable"
# present, "enableother" waits (up to a minute) until the test creates "release-enable".
echo "$1" >> calls.log
if [ "$1" = enableother ] && [ -f hold-enable ]; then
    i=0
    while [ ! -f release-enable ] && [ "$i" -lt 600 ]; do
        sleep 0.1
        i=$((i + 1))
    done
fi
