// Sums the areas of shapes read as "circle r", "rect w h", "tri b h".
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Each recognised input line becomes an object owned through this base, and main sums the areas by
// virtual calls without knowing the kinds. The virtual destructor is needed because the vector's
// unique_ptr<Shape> deletes derived objects through a base pointer.
struct Shape {
    virtual ~Shape() = default;
    virtual double area() const = 0;
};
struct Circle : Shape {
    double r;
    explicit Circle(double r) : r(r) {}
    double area() const override { return 3.14159265 * r * r; }
};
struct Rect : Shape {
    double w, h;
    Rect(double w, double h) : w(w), h(h) {}
    double area() const override { return w * h; }
};
struct Tri : Shape {
    double b, h;
    Tri(double b, double h) : b(b), h(h) {}
    double area() const override { return b * h / 2; }
};

int main()
{
    std::vector<std::unique_ptr<Shape>> shapes;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string kind;
        // Numbers absent from the line stay 0: "rect 3" has height 0 and so area 0.
        double x = 0, y = 0;
        in >> kind >> x >> y;
        // A line of another kind, or an empty one, adds no shape.
        if (kind == "circle") shapes.push_back(std::make_unique<Circle>(x));
        else if (kind == "rect") shapes.push_back(std::make_unique<Rect>(x, y));
        else if (kind == "tri") shapes.push_back(std::make_unique<Tri>(x, y));
    }
    double total = 0;
    for (const auto &s : shapes) total += s->area();
    std::cout << shapes.size() << " shapes, area " << total << '\n';
}
