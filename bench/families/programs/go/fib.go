// Prints Fibonacci numbers up to a bound.
package main

import (
	"fmt"
	"os"
	"strconv"
)

func main() {
	bound := uint64(1000)
	if len(os.Args) > 1 {
		if v, err := strconv.ParseUint(os.Args[1], 10, 64); err == nil {
			bound = v
		}
	}
	for a, b := uint64(0), uint64(1); a <= bound; a, b = b, a+b {
		fmt.Println(a)
	}
}
