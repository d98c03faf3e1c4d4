// Prints the time in a few zones given by their offsets.
package main

import (
	"fmt"
	"time"
)

func main() {
	now := time.Now().UTC()
	for _, hours := range []int{-8, -5, 0, 1, 3, 9} {
		zone := time.FixedZone(fmt.Sprintf("UTC%+d", hours), hours*3600)
		fmt.Println(now.In(zone).Format("2006-01-02 15:04 MST"))
	}
}
