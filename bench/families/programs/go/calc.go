// Evaluates a Go-like integer expression given as argument.
package main

import (
	"fmt"
	"go/ast"
	"go/parser"
	"go/token"
	"os"
	"strconv"
)

func eval(e ast.Expr) int64 {
	switch n := e.(type) {
	case *ast.BasicLit:
		v, _ := strconv.ParseInt(n.Value, 0, 64)
		return v
	case *ast.ParenExpr:
		return eval(n.X)
	case *ast.BinaryExpr:
		a, b := eval(n.X), eval(n.Y)
		switch n.Op {
		case token.ADD:
			return a + b
		case token.SUB:
			return a - b
		case token.MUL:
			return a * b
		case token.QUO:
			if b != 0 {
				return a / b
			}
		}
	}
	return 0
}

func main() {
	src := "1+2*3"
	if len(os.Args) > 1 {
		src = os.Args[1]
	}
	e, err := parser.ParseExpr(src)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	fmt.Println(eval(e))
}
