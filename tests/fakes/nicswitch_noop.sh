#!/bin/sh
# The adapter switch program "nicswitch.exe" where there are no other adapters to switch:
# takes "disableother" or "enableother" and does nothing.
exit 0
