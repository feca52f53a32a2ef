// The sample program the SQL request shows the model: a small test database built with Python's
// sqlite3 module and nested queries over it.
#include "workbench/assist/code/sql_assist.h"

namespace veltora::assist::code {

// Holds one constant: Python text that rebuilds three linked tables, fills them and puts nested
// queries to them, from a plain average comparison to a ranked join. The PY delimiter is needed
// because the INSERT statements contain a parenthesis followed by a quote, which would end an
// undelimited raw string. The queries depend on the rows, so change them together. The eight
// salaries sum to 68000 and average 8500, so the strict comparison in the first nested query
// leaves out 吴十 at exactly 8500, who still tops department 4. Sales total 85000 for 王五 and 75000
// for 赵六, so the last query picks 王五.
const std::string_view kSqlSampleProgram = R"PY(import sqlite3
        # 连接到SQLite数据库（如果不存在则创建）
        conn = sqlite3.connect('test.db')
        cursor = conn.cursor()

        print("创建测试表...")
        # 重新创建表，避免AUTOINCREMENT问题
        cursor.execute("DROP TABLE IF EXISTS sales")
        cursor.execute("DROP TABLE IF EXISTS employees")
        cursor.execute("DROP TABLE IF EXISTS departments")

        cursor.execute('''
CREATE TABLE departments (
    dept_id INTEGER PRIMARY KEY,
    dept_name TEXT NOT NULL
)
''')

        cursor.execute('''
CREATE TABLE employees (
    emp_id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    dept_id INTEGER,
    salary REAL,
    hire_date DATE,
    FOREIGN KEY (dept_id) REFERENCES departments(dept_id)
)
''')

        cursor.execute('''
CREATE TABLE sales (
    sale_id INTEGER PRIMARY KEY AUTOINCREMENT,
    emp_id INTEGER,
    sale_amount REAL,
    sale_date DATE,
    FOREIGN KEY (emp_id) REFERENCES employees(emp_id)
)
''')

        print("插入测试数据...")
        # 插入部门数据：四个部门，编号为1到4
        departments = [
            (1, '技术部'),
            (2, '销售部'),
            (3, '财务部'),
            (4, '人力资源部')
        ]
        cursor.executemany("INSERT INTO departments VALUES (?, ?)", departments)

        # 插入员工数据
        employees = [
            ('张三', 1, 12000, '2018-03-15'),
            ('李四', 1, 9500, '2019-07-01'),
            ('王五', 2, 8000, '2020-01-10'),
            ('赵六', 2, 7500, '2021-05-20'),
            ('钱七', 3, 9000, '2018-11-05'),
            ('孙八', 3, 6500, '2022-02-28'),
            ('周九', 4, 7000, '2019-09-09'),
            ('吴十', 4, 8500, '2020-06-18')
        ]
        cursor.executemany(
            "INSERT INTO employees (name, dept_id, salary, hire_date) VALUES (?, ?, ?, ?)",
            employees
        )

        print("插入销售数据...")
        # 获取销售部员工的ID（王五和赵六），用于插入销售记录
        cursor.execute("SELECT emp_id FROM employees WHERE name = '王五'")
        wang_id = cursor.fetchone()[0]
        cursor.execute("SELECT emp_id FROM employees WHERE name = '赵六'")
        zhao_id = cursor.fetchone()[0]

        # 插入销售数据：每位销售部员工三笔，2023年1月至3月
        sales = [
            (wang_id, 15000, '2023-01-15'),
            (wang_id, 28000, '2023-02-10'),
            (wang_id, 42000, '2023-03-05'),
            (zhao_id, 18000, '2023-01-20'),
            (zhao_id, 22000, '2023-02-25'),
            (zhao_id, 35000, '2023-03-18')
        ]
        cursor.executemany("INSERT INTO sales (emp_id, sale_amount, sale_date) VALUES (?, ?, ?)", sales)

        # 提交事务，保存全部测试数据
        conn.commit()
        print("测试数据插入完成！")

        # 测试基本查询
        print("
=== 测试基本查询 ===")
        cursor.execute("SELECT * FROM employees LIMIT 3")
        print("前3名员工：")
        for row in cursor.fetchall():
            print(row)

        # 测试嵌套查询1：查询年龄大于平均年龄的员工
        print("
=== 测试嵌套查询1：查询工资大于平均工资的员工 ===")
        cursor.execute('''
SELECT name, salary FROM employees
WHERE salary > (SELECT AVG(salary) FROM employees)
''')
        for row in cursor.fetchall():
            print(row)

        # 测试嵌套查询2：查询每个部门工资最高的员工
        print("
=== 测试嵌套查询2：查询每个部门工资最高的员工 ===")
        cursor.execute('''
SELECT e1.name, e1.dept_id, e1.salary
FROM employees e1
WHERE e1.salary = (
    SELECT MAX(e2.salary)
    FROM employees e2
    WHERE e2.dept_id = e1.dept_id
)
''')
        for row in cursor.fetchall():
            print(row)

        # 测试嵌套查询3：查询工资高于所在部门平均工资的员工
        print("
=== 测试嵌套查询3：查询工资高于所在部门平均工资的员工 ===")
        cursor.execute('''
SELECT e.name, e.salary, d.dept_name, d.avg_salary
FROM employees e
JOIN (
    SELECT employees.dept_id, departments.dept_name, AVG(employees.salary) AS avg_salary
    FROM employees
    JOIN departments ON employees.dept_id = departments.dept_id
    GROUP BY employees.dept_id, departments.dept_name
) d ON e.dept_id = d.dept_id
WHERE e.salary > d.avg_salary
''')
        for row in cursor.fetchall():
            print(row)

        # 测试嵌套查询4：多层嵌套查询
        print("
=== 测试嵌套查询4：多层嵌套查询 ===")
        cursor.execute('''
SELECT d.dept_name, e.name, e.salary
FROM departments d
JOIN employees e ON d.dept_id = e.dept_id
WHERE e.dept_id IN (
    SELECT t.dept_id FROM (
        SELECT dept_id, COUNT(*) AS emp_count
        FROM employees
        GROUP BY dept_id
        HAVING emp_count >= 2
    ) t
)
''')
        for row in cursor.fetchall():
            print(row)

        # 测试嵌套查询5：销售业绩最高的员工
        print("
=== 测试嵌套查询5：销售业绩最高的员工 ===")
        cursor.execute('''
SELECT e.name, d.dept_name, s.total_sales
FROM employees e
JOIN departments d ON e.dept_id = d.dept_id
JOIN (
    SELECT emp_id, SUM(sale_amount) AS total_sales
    FROM sales
    GROUP BY emp_id
    ORDER BY total_sales DESC
    LIMIT 1
) s ON e.emp_id = s.emp_id
''')
        result = cursor.fetchone()
        print(f"销售冠军：{result[0]}，部门：{result[1]}，总销售额：{result[2]}")

        # 关闭数据库连接
        conn.close())PY";

}  // namespace veltora::assist::code
