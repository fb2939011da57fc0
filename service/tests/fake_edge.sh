#!/bin/sh
# Stands in for the edge: prints lines the service recognises, with CR, LF and CR LF ends
# and lines that arrive in parts, then ends or waits to be stopped.
case "$1" in
fail)
    printf 'edge starting\n'
    printf '[mac=00:1A:2B:3C:4D:5E]\r\n'
    printf 'bad [mac=00:1A:2B:3C:4D:5] shape\r'
    printf 'No Windows tap devi'
    sleep 0.3
    printf 'ce found!\n'
    exit 1
    ;;
ack)
    printf 'Supernode not responding!\r'
    printf 'register_super_ack\n'
    printf 'edge: REGISTER_SUPER_ACK from supernode\r\n'
    printf 'Supernode not responding!\n'
    printf '[mac=AA:BB:CC:DD:EE:FF]\n'
    # The last line: once it is in the edge log, every line before it was handled.
    printf 'edge: all lines printed\n'
    while :; do sleep 1; done
    ;;
mac_then_ack)
    # As Debian's n2n does: a new MAC address at every start, then the registration.
    printf '[mac=0A:1B:2C:3D:4E:5F]\n'
    printf 'REGISTER_SUPER_ACK\n'
    while :; do sleep 1; done
    ;;
huge)
    # Megabytes without a line end, then the acknowledgement at their end.
    head -c 3000000 /dev/zero | tr '\000' x
    printf 'REGISTER_SUPER_ACK\n'
    while :; do sleep 1; done
    ;;
esac
