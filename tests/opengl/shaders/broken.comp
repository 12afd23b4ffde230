// Line 5 uses a name that does not exist.
layout(local_size_x = 1) in;
void main()
{
    float x = notDeclaredAnywhere;
}
