// Copies standard input to standard output in capitals.
package main

import (
	"bufio"
	"os"
	"strings"
)

func main() {
	in := bufio.NewScanner(os.Stdin)
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	for in.Scan() {
		out.WriteString(strings.ToUpper(in.Text()))
		out.WriteByte('\n')
	}
}
