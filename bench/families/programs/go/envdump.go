// Prints the environment sorted, then the host name.
package main

import (
	"fmt"
	"os"
	"sort"
)

func main() {
	env := os.Environ()
	sort.Strings(env)
	for _, e := range env {
		fmt.Println(e)
	}
	host, _ := os.Hostname()
	fmt.Println("host:", host)
}
