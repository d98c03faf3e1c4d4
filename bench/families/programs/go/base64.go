// Encodes or decodes (-d) standard input in base64.
package main

import (
	"encoding/base64"
	"io"
	"os"
)

func main() {
	if len(os.Args) > 1 && os.Args[1] == "-d" {
		io.Copy(os.Stdout, base64.NewDecoder(base64.StdEncoding, os.Stdin))
		return
	}
	enc := base64.NewEncoder(base64.StdEncoding, os.Stdout)
	io.Copy(enc, os.Stdin)
	enc.Close()
	os.Stdout.WriteString("\n")
}
