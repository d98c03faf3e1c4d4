// Sorts the lines of standard input.
package main

import (
	"bufio"
	"fmt"
	"os"
	"sort"
)

func main() {
	var lines []string
	in := bufio.NewScanner(os.Stdin)
	for in.Scan() {
		lines = append(lines, in.Text())
	}
	sort.Strings(lines)
	for _, l := range lines {
		fmt.Println(l)
	}
}
